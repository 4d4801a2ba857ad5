/*
 * Writes a text between double quotes, escaping quotes and backslashes directly and passing each
 * control character that control_at finds to append_control. append_control takes a short escape
 * from short_escape when there is one, else a hex escape in the style's form. The debug style also
 * recognises DEL and the two-byte UTF-8 forms of U+0080..U+009F, so the loop may step over two
 * bytes at once; every other byte is copied unchanged.
 */
#include "platform/quoted_text.hpp"

namespace veldrin_desktop {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// The control character that starts at text[at], with the number of bytes it takes; 0 bytes when
// none starts there. JSON counts only the C0 range as control characters.
struct Control {
  unsigned code = 0;
  std::size_t bytes = 0;
};

Control control_at(std::string_view text, std::size_t at, QuoteStyle style) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x20)
    return {byte, 1};
  if (style == QuoteStyle::json)
    return {};
  if (byte == 0x7F)
    return {byte, 1};
  // U+0080..U+009F are encoded as C2 80..C2 9F.
  if (byte == 0xC2 && at + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[at + 1]);
    if (next >= 0x80 && next <= 0x9F)
      return {next, 2};
  }
  return {};
}

const char* short_escape(unsigned code, QuoteStyle style) {
  switch (code) {
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\b':
      return style == QuoteStyle::json ? "\\b" : nullptr;
    case '\f':
      return style == QuoteStyle::json ? "\\f" : nullptr;
    case '\0':
      return style == QuoteStyle::debug ? "\\0" : nullptr;
    default:
      return nullptr;
  }
}

void append_control(std::string& out, unsigned code, QuoteStyle style) {
  if (const char* escape = short_escape(code, style)) {
    out.append(escape);
  } else if (style == QuoteStyle::json) {
    out.append("\\u00");
    out.push_back(hex_digits[code >> 4]);
    out.push_back(hex_digits[code & 0x0F]);
  } else {
    out.append("\\u{");
    if (code >= 0x10)
      out.push_back(hex_digits[code >> 4]);
    out.push_back(hex_digits[code & 0x0F]);
    out.push_back('}');
  }
}

}  // namespace

void append_quoted(std::string& out, std::string_view text, QuoteStyle style) {
  out.push_back('"');
  std::size_t at = 0;
  while (at < text.size()) {
    const char ch = text[at];
    if (ch == '"' || ch == '\\') {
      out.push_back('\\');
      out.push_back(ch);
      ++at;
      continue;
    }
    const Control control = control_at(text, at, style);
    if (control.bytes == 0) {
      out.push_back(ch);
      ++at;
      continue;
    }
    append_control(out, control.code, style);
    at += control.bytes;
  }
  out.push_back('"');
}

}  // namespace veldrin_desktop
