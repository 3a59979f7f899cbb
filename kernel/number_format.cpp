#include "kernel/number_format.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <string>

#include "kernel/rounding.h"

namespace diffci {

namespace {

// Significant digits of the %g conversion.
constexpr int PRECISION = 6;

// Exponents written in plain form: -4 <= X < PRECISION.
constexpr int LOWEST_PLAIN_EXPONENT = -4;

// The exponent has at least this many digits, as in 1e-005.
constexpr int EXPONENT_WIDTH = 3;

// Places after the point that cut none of a double's significant digits:
// the first digit of a nonzero double lies at most 324 places after the
// point, so the cut reaches at least 24 digits into it, keeps all of the at
// most 17, rounds nothing, and returns the position of the first digit.
constexpr int ALL_PLACES = 347;

std::string exponent_text(int exponent) {
  std::string text = exponent < 0 ? "-" : "+";
  std::string magnitude = std::to_string(std::abs(exponent));
  if (magnitude.size() < static_cast<std::size_t>(EXPONENT_WIDTH)) {
    text.append(EXPONENT_WIDTH - magnitude.size(), '0');
  }
  return text + magnitude;
}

// The largest whole number of thousandths written from its integer.
constexpr int MOST_THOUSANDTHS = 1000;

// m / 1000 for 0 < |m| < 1000 as format_general_in_full writes it: sign,
// "0." and the three places without their trailing zeros. The double
// nearest m / 1000 lies within 2^-53 of it in relative terms, and its
// 17-digit rendering within 10^-16 of that: what follows the at most four
// significant digits of m / 1000 reads 000... or 999... up to the sixth,
// and the half-up cut to six digits gives m / 1000 exactly.
std::string thousandths_text(int m) {
  const int magnitude = m < 0 ? -m : m;
  char buf[8];
  int size = 0;
  if (m < 0) buf[size++] = '-';
  buf[size++] = '0';
  buf[size++] = '.';
  buf[size++] = static_cast<char>('0' + magnitude / 100);
  buf[size++] = static_cast<char>('0' + magnitude / 10 % 10);
  buf[size++] = static_cast<char>('0' + magnitude % 10);
  while (buf[size - 1] == '0') --size;
  return std::string(buf, static_cast<std::size_t>(size));
}

}  // namespace

std::string format_general(double value) {
  // Only the doubles m / 1000 themselves take the short way (m recovered
  // from value, then checked): every one of them is tested.
  const double m = std::nearbyint(value * MOST_THOUSANDTHS);
  if (std::fabs(m) <= MOST_THOUSANDTHS && m / MOST_THOUSANDTHS == value) {
    if (m == 0.0) return "0";
    if (std::fabs(m) == MOST_THOUSANDTHS) return m < 0.0 ? "-1" : "1";
    return thousandths_text(static_cast<int>(m));
  }
  return format_general_in_full(value);
}

std::string format_general_in_full(double value) {
  if (value == 0.0) return "0";
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0.0 ? "-inf" : "inf";

  // The cut with 6 - e places after the point keeps exactly six significant
  // digits and rounds them, half-up in magnitude, from the same 17-digit
  // rendering that the decimal rounding of the bounds uses.
  const FixedDigits significant = significant_digits(value);
  const int first_position = fixed_digits_of(significant, ALL_PLACES).position;
  const FixedDigits cut = fixed_digits_of(significant, PRECISION - first_position);
  std::string digits = cut.digits;
  const std::size_t last = digits.find_last_not_of('0');
  assert(last != std::string::npos);
  digits.resize(last + 1);
  assert(digits.size() <= static_cast<std::size_t>(PRECISION));

  // value = 0.digits x 10^position = d.ddddd x 10^exponent.
  const int exponent = cut.position - 1;
  std::string text = cut.negative ? "-" : "";
  if (exponent < LOWEST_PLAIN_EXPONENT || exponent >= PRECISION) {
    text += digits[0];
    if (digits.size() > 1) text += "." + digits.substr(1);
    return text + "e" + exponent_text(exponent);
  }
  if (cut.position <= 0) {
    text += "0.";
    text.append(static_cast<std::size_t>(-cut.position), '0');
    return text + digits;
  }
  const std::size_t whole = static_cast<std::size_t>(cut.position);
  if (digits.size() <= whole) {
    digits.resize(whole, '0');
    return text + digits;
  }
  return text + digits.substr(0, whole) + "." + digits.substr(whole);
}

}  // namespace diffci
