// The 32-bit float text: it reads back as the same float, no text with fewer significant digits
// does, and the notation follows the decimal exponent. The input is a number text for strtof
// ("0.1", "0x1p-20", "inf"), or else its first four bytes are the float's bits. The 64-bit plain
// text of argument errors is checked alongside: it reads back as the same double.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "main/float_text.hpp"

namespace {

template <typename F, typename Bits>
F input_number(const std::uint8_t* data, std::size_t size, F (*read)(const char*, char**)) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  char* end = nullptr;
  F value = read(text.c_str(), &end);
  if (!text.empty() && end == text.c_str() + text.size())
    return value;
  Bits bits = 0;
  std::memcpy(&bits, data, size < sizeof bits ? size : sizeof bits);
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

template <typename F>
bool same(F a, F b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void check_plain_f64(double value) {
  const std::string text = veldrin_desktop::plain_f64(value);
  if (std::isnan(value) || std::isinf(value))
    return;
  if (text.find('e') != std::string::npos || text.find('.') == std::string::npos ||
      !same(std::strtod(text.c_str(), nullptr), value))
    std::abort();
}

// `digits` (no leading zero) times ten to the `power`, read as a float.
float read_back(const std::string& digits, long power) {
  return std::strtof((digits + "e" + std::to_string(power)).c_str(), nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_plain_f64(input_number<double, std::uint64_t>(data, size, &std::strtod));
  const float value = input_number<float, std::uint32_t>(data, size, &std::strtof);
  std::string text;
  veldrin_desktop::append_f32(text, value);
  if (!std::isfinite(value)) {
    if (text != "null")
      std::abort();
    return 0;
  }
  if (!same(std::strtof(text.c_str(), nullptr), value))
    std::abort();
  if (value == 0.0f)
    return 0;

  // The significant digits and their power of ten: value ~ digits x 10^power.
  const std::size_t e = text.find('e');
  const std::string mantissa = text.substr(0, e);
  long power = e == std::string::npos ? 0 : std::stol(text.substr(e + 1));
  const std::size_t point = mantissa.find('.');
  if (point == std::string::npos ? e == std::string::npos : point + 1 == mantissa.size())
    std::abort();  // plain notation always has a digit after the point
  std::string digits;
  for (std::size_t i = 0; i < mantissa.size(); ++i) {
    if (mantissa[i] < '0' || mantissa[i] > '9')
      continue;
    digits += mantissa[i];
    if (point != std::string::npos && i > point)
      --power;
  }
  const std::size_t first = digits.find_first_not_of('0');
  digits.erase(0, first);
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++power;
  }
  const long exponent = power + static_cast<long>(digits.size()) - 1;  // of the first digit
  if ((e == std::string::npos) != (exponent >= -6 && exponent < 13))
    std::abort();
  if (e != std::string::npos &&
      ((text[e + 1] != '+' && text[e + 1] != '-') || text[e + 2] == '0' || mantissa.back() == '0'))
    std::abort();

  // Shortest: neither neighbour with one digit fewer reads back as the value. Every shorter text
  // is one of those with zeros added, so this covers them all.
  if (digits.size() > 1) {
    std::string shorter = digits.substr(0, digits.size() - 1);
    if (same(read_back(shorter, power + 1), std::fabs(value)))
      std::abort();
    std::size_t i = shorter.size();
    while (i > 0 && shorter[i - 1] == '9')
      shorter[--i] = '0';
    if (i == 0) {
      shorter.insert(shorter.begin(), '1');
    } else {
      ++shorter[i - 1];
    }
    if (same(read_back(shorter, power + 1), std::fabs(value)))
      std::abort();
  }
  return 0;
}
