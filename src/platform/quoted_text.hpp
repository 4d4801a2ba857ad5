#pragma once

// A text between double quotes with its quotes, backslashes and control characters escaped, in
// one of the two forms the program shows: a JSON string for answers to the page, or the form a
// debugging view uses in the reasons of unreadable arguments.

#include <string>
#include <string_view>

namespace veldrin_desktop {

enum class QuoteStyle {
  // U+0000..U+001F escaped as \b \t \n \f \r, else \u00xx in lower-case hex; every other byte,
  // the slash and U+007F included, is copied as it is.
  json,
  // Every control character (U+0000..U+001F, U+007F, U+0080..U+009F) escaped as \t \n \r \0, else
  // \u{x} in lower-case hex without leading zeros.
  debug,
};

// `text` is UTF-8; a byte that does not start a control character is copied unchanged.
void append_quoted(std::string& out, std::string_view text, QuoteStyle style);

}  // namespace veldrin_desktop
