#include "platform/json_reader.hpp"

#include <algorithm>
#include <string>

#include "texts/format_text.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop {

namespace {

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// nlohmann's own messages name the parser's state and the lexer's complaint; users get a short
// sentence in their place.
std::string_view short_message(const std::string& what, bool at_end) {
  if (contains(what, "; expected end of input"))
    return "trailing characters";
  const bool in_object = contains(what, "while parsing object");
  const bool in_array = contains(what, "while parsing array");
  if (contains(what, "missing closing quote"))
    return "EOF while parsing a string";
  if (at_end || contains(what, "unexpected end of input")) {
    if (in_object)
      return "EOF while parsing an object";
    if (in_array)
      return "EOF while parsing a list";
    return "EOF while parsing a value";
  }
  if (contains(what, "invalid string: control character")) {
    return "control character (\\u0000-\\u001F) found while parsing a string";
  }
  if (contains(what, "surrogate"))
    return "lone leading surrogate in hex escape";
  if (contains(what, "ill-formed UTF-8"))
    return "invalid unicode code point";
  if (contains(what, "invalid string"))
    return "invalid escape";
  if (contains(what, "invalid number"))
    return "invalid number";
  if (contains(what, "invalid literal"))
    return "expected ident";
  if (contains(what, "while parsing object key"))
    return "key must be a string";
  if (contains(what, "while parsing object separator"))
    return "expected `:`";
  if (in_object)
    return "expected `,` or `}`";
  if (in_array)
    return "expected `,` or `]`";
  return "expected value";
}

}  // namespace

Outcome<nlohmann::json> parse_json(std::string_view text) {
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& error) {
    // `byte` counts the characters read, the offending one included; at the end of the input it
    // is one past the last byte. The position shown is that of the last byte read.
    const std::size_t end = std::min<std::size_t>(error.byte, text.size());
    const std::string_view read = text.substr(0, end);
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
    const std::size_t line_start =
        read.rfind('\n') == std::string_view::npos ? 0 : read.rfind('\n') + 1;
    return fail(format_text(texts::JSON_ERROR_AT,
                            short_message(error.what(), error.byte > text.size()), line,
                            end - line_start));
  } catch (const nlohmann::json::out_of_range&) {
    // A number too large for a double; the reader has no position for it, so the end is shown.
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    const auto last_break = text.rfind('\n');
    const std::size_t column =
        last_break == std::string_view::npos ? text.size() : text.size() - last_break - 1;
    return fail(format_text(texts::JSON_ERROR_AT, "number out of range", lines + 1, column));
  } catch (const nlohmann::json::exception&) {
    return fail(format_text(texts::JSON_ERROR_AT, "invalid value", 1, text.size()));
  }
}

}  // namespace veldrin_desktop
