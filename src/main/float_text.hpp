#pragma once

// Number forms that the page's answers and the argument errors fix byte for byte.

#include <string>

namespace veldrin_desktop {

// A 32-bit float as the shortest decimal that reads back as the same 32-bit value: plain
// notation with at least one fractional digit when 1e-6 <= |x| < 1e13 (0.5, 1.0, 0.33333334),
// otherwise digits, "e", the exponent's sign and the exponent (4.7683716e-7, 1e+13). Zero is
// 0.0; a value that is not finite is null.
void append_f32(std::string& out, float value);

// A 64-bit float as the shortest decimal that reads back as the same value, always in plain
// notation, with ".0" added when it has no point (16.0, 1.5, 0.0001).
std::string plain_f64(double value);

}  // namespace veldrin_desktop
