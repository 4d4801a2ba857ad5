/*
 * Checks the JSON reader and writer against exact expected text: parse_json must take one whole
 * value and report each failure as a fixed message with a line and column, and the writer's append
 * functions must produce compact JSON.
 */
#include "platform/json_reader.hpp"
#include "platform/json_writer.hpp"

#include <gtest/gtest.h>

namespace veldrin_desktop {
namespace {

TEST(ParseJson, ReadsOneWholeValue) {
  // A double cannot hold 18446744073709551615 exactly, so this number must survive parsing as an
  // unsigned 64-bit value; the last element checks that non-ASCII text passes through.
  auto value = parse_json(R"([{"a":18446744073709551615},null,"中"])");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ((*value)[0]["a"].get<std::uint64_t>(), UINT64_MAX);
  EXPECT_TRUE((*value)[1].is_null());
  EXPECT_EQ((*value)[2], "中");
}

TEST(ParseJson, FailuresNameTheFaultAndWhereItIs) {
  // For end-of-input errors the column is that of the last character read, so "\"abc" with four
  // characters reports column 4.
  const std::pair<std::string, std::string> cases[] = {
      {"1 x", "trailing characters at line 1 column 3"},
      {"{}}", "trailing characters at line 1 column 3"},
      {"[1,\n2]\nnull", "trailing characters at line 3 column 4"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 10"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1,]", "expected value at line 1 column 4"},
      {"trux", "expected ident at line 1 column 4"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"1e999", "number out of range at line 1 column 5"},
  };
  // Each case must fail and its whole message must match, so any change in wording breaks this
  // test.
  for (const auto& [text, error] : cases) {
    auto value = parse_json(text);
    ASSERT_FALSE(value.ok()) << text;
    EXPECT_EQ(value.error(), error) << text;
  }
}

TEST(JsonWriter, WritesTheCompactForms) {
  std::string out;
  json_writer::append_string(out, "a\"\\/\b\t\n\f\r\x01\x1f\x7f\u0085中");
  EXPECT_EQ(out, "\"a\\\"\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\u0085中\"");
  out.clear();
  // The append calls add no separators, so the four values run together in one string.
  json_writer::append_u64(out, UINT64_MAX);
  json_writer::append_bool(out, true);
  json_writer::append_bool(out, false);
  json_writer::append_null(out);
  EXPECT_EQ(out, "18446744073709551615truefalsenull");
}

}  // namespace
}  // namespace veldrin_desktop
