/*
 * Checks the text forms of floating-point values. append_f32 must give the shortest text that
 * reads back as the same 32-bit value. That text is plain from 1e-6 up to below 1e13, uses a
 * signed exponent outside that range, and is "null" for NaN and both infinities. plain_f64 must
 * never switch to exponent form and always keeps a decimal point.
 */
#include "main/float_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace veldrin_desktop {
namespace {

// append_f32 appends to the string it is given, so each call starts from an empty string to see
// only its output.
std::string f32(float value) {
  std::string out;
  append_f32(out, value);
  return out;
}

TEST(Float32Text, ShortestFormThatReadsBackAsTheSame32BitValue) {
  const std::pair<float, std::string> cases[] = {
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {0.5f, "0.5"},
      {1.0f, "1.0"},
      {1.0f / 3.0f, "0.33333334"},
      {0.1f, "0.1"},
      {2.5f, "2.5"},
      {100.0f, "100.0"},
      {-0.25f, "-0.25"},
      // Plain from 1e-6 up to below 1e13.
      {1e-6f, "0.000001"},
      {1.5e-6f, "0.0000015"},
      {9999999e6f, "9999999000000.0"},
      {1234567.8f, "1234567.8"},
      // Exponent notation outside, with a signed exponent.
      {4.7683716e-7f, "4.7683716e-7"},
      {1.0f / (1 << 20) / (1 << 1), "4.7683716e-7"},
      {1e-7f, "1e-7"},
      {1e13f, "1e+13"},
      {1.5e20f, "1.5e+20"},
      {-2e-10f, "-2e-10"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      // Not finite.
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  // Each case is checked twice: first the exact text, then from_chars parses that text back to
  // prove it names the same float. The "null" cases skip the read-back, since NaN never compares
  // equal and null is not a number.
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(f32(value), text) << "value " << value;
    if (text != "null") {
      float back = 0.0f;
      std::from_chars(text.data(), text.data() + text.size(), back);
      EXPECT_EQ(back, value) << text << " does not read back";
    }
  }
}

// 1e20 prints all twenty-one digits. 2^64 prints as its shortest round-tripping digits padded with
// zeros, 18446744073709552000.0, not its exact value.
TEST(Float64Text, PlainShortestWithAPoint) {
  const std::pair<double, std::string> cases[] = {
      {16.0, "16.0"},
      {1.5, "1.5"},
      {-0.1, "-0.1"},
      {0.0, "0.0"},
      {1e20, "100000000000000000000.0"},
      {1.5e-7, "0.00000015"},
      {18446744073709551616.0, "18446744073709552000.0"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& [value, text] : cases)
    EXPECT_EQ(plain_f64(value), text);
}

}  // namespace
}  // namespace veldrin_desktop
