/*
 * Writes floats as the shortest decimal that reads back exactly. to_chars in scientific form
 * supplies the digits and the exponent, and append_plain or append_exponent lays them out. Sign,
 * zero, NaN and infinity are dealt with before the digits are taken, so the helpers see only
 * finite, non-zero magnitudes.
 */
#include "main/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace veldrin_desktop {

namespace {

// The shortest round-trip digits of a finite, non-zero magnitude: value = d.ddd x 10^exponent.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

template <typename F>
Decimal shortest_decimal(F magnitude) {
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  (void)ec;  // 64 bytes hold any float or double in scientific form
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  // Scientific output always holds an 'e'. The mantissa before it loses its point: 1.25e+02 gives
  // digits 125 and exponent 2.
  auto e = text.find('e');
  Decimal decimal;
  for (char c : text.substr(0, e)) {
    if (c != '.')
      decimal.digits.push_back(c);
  }
  // atoi takes the exponent's leading '+' or '-' as its sign.
  decimal.exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  return decimal;
}

void append_plain(std::string& out, const Decimal& d) {
  const auto count = static_cast<int>(d.digits.size());
  // A negative exponent is filled with leading zeros: digits 5 with exponent -3 give 0.005.
  if (d.exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += d.digits;
    return;
  }
  // whole is the count of digits before the point. Digits 15 with exponent 0 split to 1.5, and
  // digits 16 with exponent 1 are all whole, giving 16.0.
  const int whole = d.exponent + 1;
  if (count <= whole) {
    out += d.digits;
    out.append(static_cast<std::size_t>(whole - count), '0');
    out += ".0";
    return;
  }
  out.append(d.digits, 0, static_cast<std::size_t>(whole));
  out += '.';
  out.append(d.digits, static_cast<std::size_t>(whole));
}

void append_exponent(std::string& out, const Decimal& d) {
  // Only the first digit stands before the point, and a single digit gets no point at all: digits
  // 1 with exponent 13 give 1e+13.
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  out += 'e';
  out += d.exponent < 0 ? '-' : '+';
  out += std::to_string(std::abs(d.exponent));
}

}  // namespace

void append_f32(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (std::signbit(value))
    out += '-';
  // -0.0 also reaches this line after its sign is written, so it comes out as -0.0.
  if (value == 0.0f) {
    out += "0.0";
    return;
  }
  // The range is judged on the written decimal, so 1e13 (stored as 9999999827968) reads 1e+13.
  Decimal d = shortest_decimal(std::fabs(value));
  // Plain for exponents -6 through 12, which is 1e-6 <= |x| < 1e13 as judged on the decimal.
  if (d.exponent >= -6 && d.exponent < 13) {
    append_plain(out, d);
  } else {
    append_exponent(out, d);
  }
}

std::string plain_f64(double value) {
  // Unlike append_f32, a value that is not finite gets readable text rather than JSON null,
  // because this form is used to describe a found value.
  if (std::isnan(value))
    return "NaN";
  std::string out;
  if (std::signbit(value))
    out += '-';
  if (std::isinf(value))
    return out + "inf";
  if (value == 0.0)
    return out + "0.0";
  append_plain(out, shortest_decimal(std::fabs(value)));
  return out;
}

}  // namespace veldrin_desktop
