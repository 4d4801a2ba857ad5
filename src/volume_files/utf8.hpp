#pragma once

// Names as this program prints them: UTF-8.

#include <string>

namespace veldrin_desktop::volume_files {

// Appends the UTF-8 bytes of `c`, a Unicode scalar value (no surrogate, at most U+10FFFF).
void append_utf8(char32_t c, std::string& text);

}  // namespace veldrin_desktop::volume_files
