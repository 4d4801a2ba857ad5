/*
 * Checks the text helpers against exact results: check_utf8's error messages, lossy decoding with
 * replacement characters, Unicode white-space trimming, and strict unsigned decimal parsing into
 * 64 and 32 bits.
 */
#include "platform/text.hpp"

#include <gtest/gtest.h>

namespace veldrin_desktop {
namespace {

// An empty error means the bytes must pass the check.
struct Utf8Case {
  std::string bytes;
  std::string error;  // empty: valid
};

TEST(CheckUtf8, GivesTheDecodersTexts) {
  // An "invalid" message counts the valid prefix of the broken sequence: in "x\xE4\xB8y", E4 B8
  // starts a three-byte form that 'y' cuts off, so it reports 2 bytes from index 1. Bytes that
  // cannot begin or continue any valid form (FF, 80, overlong C0, surrogate ED A0, F4 90 above
  // U+10FFFF) count as 1. "incomplete" is used only when the input ends mid-sequence.
  const Utf8Case cases[] = {
      {"", ""},
      {"plain 中文 \xF0\x9F\x98\x80", ""},
      {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},          // overlong
      {"x\xE4\xB8y", "invalid utf-8 sequence of 2 bytes from index 1"},        // cut short
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // surrogate
      {"\xF0\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // > U+10FFFF
      {"\xF0\x9F\x98x", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"ok\xC3", "incomplete utf-8 byte sequence from index 2"},
      {"\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0"},
      {"\xE4\xB8", "incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& c : cases) {
    auto checked = check_utf8(c.bytes);
    if (c.error.empty()) {
      EXPECT_TRUE(checked.ok()) << c.bytes;
    } else {
      ASSERT_FALSE(checked.ok()) << c.error;
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

// F0 9F 98 followed by 'b' is one maximal subpart and gives one U+FFFD. ED cannot be followed by
// A0, so ED A0 80 gives three.
TEST(DecodeUtf8Lossy, OneReplacementPerMaximalInvalidSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\xF0\x9F\x98"
       "b",
       "a\uFFFD"
       "b"},
      {"\xFF\xFE", "\uFFFD\uFFFD"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"end\xE4\xB8", "end\uFFFD"},
      {"中文", "中文"},
  };
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(decode_utf8_lossy(bytes), text) << bytes;
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  // U+3000, U+00A0, U+0085 and U+2029 count as white space here along with the ASCII ones, while
  // U+200B on the next line does not and is kept.
  EXPECT_EQ(trim_white_space(" \t\r\n\u3000\u00A0[1, 2]\u0085\u2029\f\v "), "[1, 2]");
  EXPECT_EQ(trim_white_space("\u200Bx\u200B"), "\u200Bx\u200B");  // not White_Space
  EXPECT_EQ(trim_white_space(" \n "), "");
  EXPECT_EQ(trim_white_space("中"), "中");
}

// A value may have one leading '+' and leading zeros. A '-' is refused even on zero, and so are
// spaces, a fraction or an exponent; one past UINT64_MAX gives nullopt instead of wrapping.
TEST(ParseDecimal, AcceptsOnlyPlainUnsignedDecimals) {
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"16", 16},
      {"+16", 16},
      {"0016", 16},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-16", std::nullopt},
      {"-0", std::nullopt},
      {" 16", std::nullopt},
      {"16 ", std::nullopt},
      {"16.0", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(parse_u64_decimal(text), value) << text;
  // The 32-bit parser keeps the same rules with its own bound: 4294967295 passes and 4294967296
  // does not.
  EXPECT_EQ(parse_u32_decimal("4294967295"), 4294967295u);
  EXPECT_EQ(parse_u32_decimal("4294967296"), std::nullopt);
  EXPECT_EQ(parse_u32_decimal("+3"), 3u);
}

}  // namespace
}  // namespace veldrin_desktop
