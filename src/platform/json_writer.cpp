/*
 * Appends single JSON values to the end of the caller's string and never clears it. Strings go
 * through the shared JSON quoting.
 */
#include "platform/json_writer.hpp"

#include "platform/quoted_text.hpp"

namespace veldrin_desktop::json_writer {

void append_string(std::string& out, std::string_view text) {
  append_quoted(out, text, QuoteStyle::json);
}

void append_u64(std::string& out, std::uint64_t value) {
  // std::to_string gives bare decimal digits with no sign or exponent, which JSON accepts as is.
  out.append(std::to_string(value));
}

void append_bool(std::string& out, bool value) {
  out.append(value ? "true" : "false");
}

void append_null(std::string& out) {
  out.append("null");
}

}  // namespace veldrin_desktop::json_writer
