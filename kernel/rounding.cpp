#include "kernel/rounding.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace diffci {

namespace {

// Significant digits decided on: 17 are kept, the 18th decides the last.
constexpr int KEPT_DIGITS = 17;
constexpr int DECIDING_DIGIT = 18;

// A double has at most 767 significant decimal digits, so scientific form
// with 766 fraction digits is its exact expansion: nothing is rounded by the
// conversion, and the cut below is a true truncation on every platform.
constexpr int EXACT_FRACTION_DIGITS = 766;

// The fixed-point cut keeps at most this many digits.
constexpr long long MAX_FIXED_DIGITS = 347;

// Rounding is asked for only within this many decimal places either way.
constexpr int MAX_ROUNDING_PLACES = 15;

// Adds one to the last digit of `digits` and carries leftward through nines.
// Returns true when the carry runs out of the first digit; the digits are
// then all zeros and the caller puts the 1 in front.
bool increment_digits(std::string* digits) {
  for (auto it = digits->rbegin(); it != digits->rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return false;
    }
    *it = '0';
  }
  return true;
}

}  // namespace

// The significant digits of a finite double: at most 17 digits without
// trailing zeros and the position e of the first, |value| = 0.digits x 10^e.
// Zero of either sign is "0" with e = 0 and not negative.
FixedDigits significant_digits(double value) {
  FixedDigits result;
  if (value == 0.0) {
    result.digits = "0";
    return result;
  }
  result.negative = value < 0.0;

  // Room for the sign, the first digit, the point, the fraction and an
  // exponent of up to "e-324".
  std::string exact(EXACT_FRACTION_DIGITS + 16, '\0');
  const std::to_chars_result written =
      std::to_chars(&exact[0], &exact[0] + exact.size(), std::fabs(value),
                    std::chars_format::scientific, EXACT_FRACTION_DIGITS);
  assert(written.ec == std::errc());
  exact.resize(static_cast<std::size_t>(written.ptr - &exact[0]));

  // The text reads d.ddd...e[+-]X, which is 0.dddd... x 10^(X + 1).
  const std::size_t mark = exact.find('e');
  assert(mark != std::string::npos && mark >= 2 && exact[1] == '.');
  const int exponent = std::atoi(exact.c_str() + mark + 1);
  std::string expansion = exact.substr(0, 1) + exact.substr(2, mark - 2);
  assert(expansion.size() >= static_cast<std::size_t>(DECIDING_DIGIT));
  assert(expansion[0] != '0');
  result.position = exponent + 1;

  // Only the 18th digit decides; digits after it never matter, so a tail of
  // exactly one half is rounded up like any other.
  const bool round_up = expansion[DECIDING_DIGIT - 1] >= '5';
  expansion.resize(KEPT_DIGITS);
  if (round_up && increment_digits(&expansion)) {
    expansion.insert(expansion.begin(), '1');
    result.position += 1;
  }
  const std::size_t last = expansion.find_last_not_of('0');
  assert(last != std::string::npos);
  expansion.resize(last + 1);
  result.digits = expansion;
  return result;
}

FixedDigits fixed_digits(double value, int count) {
  // No digits stand for infinities or NaN; callers do not pass them.
  if (!std::isfinite(value)) {
    FixedDigits none;
    none.negative = std::signbit(value);
    return none;
  }
  return fixed_digits_of(significant_digits(value), count);
}

FixedDigits fixed_digits_of(const FixedDigits& significant, int count) {
  const std::string& m = significant.digits;

  FixedDigits result;
  result.negative = significant.negative;
  result.position = significant.position;

  // Widened: count is not limited by the interface.
  const long long wanted = std::min<long long>(
      static_cast<long long>(count) + significant.position, MAX_FIXED_DIGITS);
  if (wanted < 0) return result;
  const std::size_t taken = static_cast<std::size_t>(wanted);

  result.digits = m.substr(0, std::min(taken, m.size()));
  result.digits.resize(taken, '0');
  // A digit past the end of m is a zero, below the half.
  const bool round_up = taken < m.size() && m[taken] >= '5';
  // With nothing taken, an increment of the empty string is a carry out of
  // the front: the one-digit string "1".
  if (round_up && increment_digits(&result.digits)) {
    result.digits.insert(result.digits.begin(), '1');
    result.position += 1;
  }
  return result;
}

double round_decimals(double value, int digits) {
  if (digits < -MAX_ROUNDING_PLACES || digits > MAX_ROUNDING_PLACES) {
    return value;
  }
  if (!std::isfinite(value)) return value;

  const FixedDigits significant = significant_digits(value);
  const FixedDigits cut = fixed_digits_of(significant, digits);
  std::string s = cut.digits;
  const int e = cut.position;

  std::string text;
  if (cut.negative) text += '-';
  if (e < 0) {
    text += '.';
    text.append(static_cast<std::size_t>(-e), '0');
    // The leading zeros already reach past the last place asked for: the
    // value lies at least ten times below it, and the cut of the lowered
    // place count is empty too.
    if (static_cast<long long>(s.size()) - e > digits) {
      digits += e;
      s = fixed_digits_of(significant, digits).digits;
    }
  }
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (e >= 0 && i == static_cast<std::size_t>(e)) text += '.';
    text += s[i];
  }
  if (digits < 0) text.append(static_cast<std::size_t>(-digits), '0');

  // from_chars reads the same decimal grammar as strtod but ignores the
  // locale's decimal point. A text without digits ("" or "-") stands for a
  // zero; it keeps the sign, as "-.000" would.
  double result = 0.0;
  const char* first = text.data();
  const char* end = first + text.size();
  const std::from_chars_result read = std::from_chars(first, end, result);
  if (read.ec == std::errc() && read.ptr == end) return result;
  if (text.find_first_of("0123456789") == std::string::npos) {
    return cut.negative ? -0.0 : 0.0;
  }
  // Not reached for finite values: from place -15 on, a value of 10^31 or
  // more keeps all its 17 digits and converts back to itself. Any refusal of
  // from_chars would still get strtod's answer.
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace diffci
