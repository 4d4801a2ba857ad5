/*
 * Validates, repairs, trims and parses UTF-8 and decimal text. find_utf8_error is the single
 * scanner behind check_utf8, which turns the first error into a message, and decode_utf8_lossy,
 * which restarts it past each error so that every bad stretch becomes U+FFFD. trim_white_space
 * instead decodes characters with sequence_width and decode_at, which assume valid input. The two
 * decimal parsers share one overflow-checked template.
 */
#include "platform/text.hpp"

#include <limits>

#include "texts/format_text.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop {

namespace {

struct Utf8Error {
  // The index where the bad sequence starts, which is also where the valid prefix ends.
  std::size_t valid_up_to;
  std::optional<std::size_t> error_len;  // none: the input ends inside a sequence
};

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Finds the first ill-formed sequence at or after `from`. The length of an invalid sequence is
// that of its maximal subpart: the longest prefix of a well-formed sequence, or one byte.
std::optional<Utf8Error> find_utf8_error(std::string_view text, std::size_t from) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t at = from;
  while (at < size) {
    const unsigned char first = bytes[at];
    if (first < 0x80) {
      ++at;
      continue;
    }
    std::size_t width = 0;
    if (first >= 0xC2 && first <= 0xDF) {
      width = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
      width = 3;
    } else if (first >= 0xF0 && first <= 0xF4) {
      width = 4;
    } else {
      // C0, C1, F5..FF and a stray continuation byte can start no sequence, so the error is one
      // byte long.
      return Utf8Error{at, 1};
    }
    // The second byte's range depends on the first, to exclude overlong forms, surrogates and
    // values beyond U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (first == 0xE0)
      low = 0xA0;
    if (first == 0xED)
      high = 0x9F;
    if (first == 0xF0)
      low = 0x90;
    if (first == 0xF4)
      high = 0x8F;
    for (std::size_t k = 1; k < width; ++k) {
      if (at + k >= size)
        return Utf8Error{at, std::nullopt};
      const unsigned char next = bytes[at + k];
      const bool fits = k == 1 ? (next >= low && next <= high) : is_continuation(next);
      if (!fits)
        return Utf8Error{at, k};
    }
    at += width;
  }
  return std::nullopt;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::size_t sequence_width(unsigned char first) {
  if (first < 0x80)
    return 1;
  if (first >= 0xF0)
    return 4;
  if (first >= 0xE0)
    return 3;
  return 2;
}

char32_t decode_at(std::string_view text, std::size_t at, std::size_t width) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
  if (width == 1)
    return bytes[0];
  // The lead byte keeps its low 7 - width bits: for width 3 that is 0xFF >> 4 = 0x0F. Width 1 is
  // handled above because this mask would give 0x3F.
  char32_t c = bytes[0] & (0xFF >> (width + 1));
  for (std::size_t k = 1; k < width; ++k)
    c = (c << 6) | (bytes[k] & 0x3F);
  return c;
}

template <typename T>
std::optional<T> parse_unsigned_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  if (text.empty())
    return std::nullopt;
  T value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9')
      return std::nullopt;
    const T digit = static_cast<T>(ch - '0');
    // The check runs before multiplying, so the value cannot wrap. For uint32, value 429496729
    // with digit 6 gives (4294967295 - 6) / 10 = 429496728, so the text is refused; digit 5 gives
    // 429496729, which passes and yields the maximum.
    if (value > (std::numeric_limits<T>::max() - digit) / 10)
      return std::nullopt;
    value = static_cast<T>(value * 10 + digit);
  }
  return value;
}

}  // namespace

Outcome<std::string_view> check_utf8(std::string_view bytes) {
  auto error = find_utf8_error(bytes, 0);
  if (!error)
    return bytes;
  if (error->error_len) {
    return fail(format_text(texts::UTF8_INVALID_SEQUENCE, *error->error_len, error->valid_up_to));
  }
  return fail(format_text(texts::UTF8_INCOMPLETE_SEQUENCE, error->valid_up_to));
}

std::string decode_utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    auto error = find_utf8_error(bytes, at);
    if (!error) {
      out.append(bytes.substr(at));
      break;
    }
    out.append(bytes.substr(at, error->valid_up_to - at));
    out.append(replacement);
    // An incomplete tail ends the loop, so all of it becomes a single replacement.
    at = error->error_len ? error->valid_up_to + *error->error_len : bytes.size();
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const std::size_t width = sequence_width(static_cast<unsigned char>(text.front()));
    // A lead byte whose sequence would run past the end stops the trimming instead of reading out
    // of range.
    if (width > text.size() || !is_white_space(decode_at(text, 0, width)))
      break;
    text.remove_prefix(width);
  }
  while (!text.empty()) {
    // Step back over continuation bytes to the start of the last character.
    std::size_t start = text.size() - 1;
    while (start > 0 && is_continuation(static_cast<unsigned char>(text[start])))
      --start;
    // decode_at trusts this width, which is why the text must already be valid UTF-8.
    const std::size_t width = text.size() - start;
    if (!is_white_space(decode_at(text, start, width)))
      break;
    text.remove_suffix(width);
  }
  return text;
}

std::optional<std::uint64_t> parse_u64_decimal(std::string_view text) {
  return parse_unsigned_decimal<std::uint64_t>(text);
}

std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
  return parse_unsigned_decimal<std::uint32_t>(text);
}

}  // namespace veldrin_desktop
