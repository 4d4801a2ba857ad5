#pragma once

// The compact JSON forms that answers to the page are made of. Objects are written by their
// callers key by key, so the order of keys is always the record's own.

#include <cstdint>
#include <string>
#include <string_view>

namespace veldrin_desktop::json_writer {

// A JSON string: only '"', '\\' and U+0000..U+001F are escaped (QuoteStyle::json).
void append_string(std::string& out, std::string_view text);
void append_u64(std::string& out, std::uint64_t value);
void append_bool(std::string& out, bool value);
void append_null(std::string& out);

}  // namespace veldrin_desktop::json_writer
