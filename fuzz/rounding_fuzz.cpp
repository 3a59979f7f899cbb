// Fuzz target: the decimal rounding (round_decimals, fixed_digits) and the
// %g-style format (format_general) on arbitrary doubles and place counts.
// Each result is checked against an independent reading of the same rule,
// built on the C library's exact printf expansion and its strtod, and
// against properties that any rounding of this kind has: symmetry in the
// sign, monotonicity, idempotence where the result has at most 15
// significant digits, and an error of at most half a unit of the last place.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/number_format.h"
#include "kernel/rounding.h"

namespace diffci {

namespace {

[[noreturn]] void fail(const char* what, double v, int places, const std::string& detail) {
  std::fprintf(stderr, "%s: value %.17g (%a), places %d: %s\n", what, v, v, places, detail.c_str());
  std::abort();
}

// Adds one at the end of `digits`, carrying; true when it runs out in front.
bool carry(std::string* digits) {
  for (size_t i = digits->size(); i-- > 0;) {
    if ((*digits)[i] != '9') {
      ++(*digits)[i];
      return false;
    }
    (*digits)[i] = '0';
  }
  return true;
}

// |v| = 0.M x 10^e: the 17 digits kept from the first 18 of the exact
// expansion (half-up on the 18th), from printf, which prints the exact value
// of a double when asked for enough digits.
void seventeen_digits(double v, std::string* m, int* e) {
  static char text[1100];
  std::snprintf(text, sizeof text, "%.800e", std::fabs(v));
  std::string all = std::string(1, text[0]) + std::string(text + 2, 800);
  *e = std::atoi(std::strchr(text, 'e') + 1) + 1;
  *m = all.substr(0, 17);
  if (all[17] >= '5' && carry(m)) {
    *m = "1" + *m;
    m->pop_back();
    ++*e;
  }
}

// round_decimals by the same rule on the printf digits, read back by strtod.
double expected_round(double v, int places) {
  if (v == 0.0 || places < -15 || places > 15) return v;
  std::string m;
  int e = 0;
  seventeen_digits(v, &m, &e);
  const long taken = static_cast<long>(places) + e;
  if (taken < 0) return std::signbit(v) ? -0.0 : 0.0;
  std::string s = m.substr(0, static_cast<size_t>(std::min<long>(taken, 17)));
  s.resize(static_cast<size_t>(taken), '0');
  if (static_cast<size_t>(taken) < m.size() && m[static_cast<size_t>(taken)] >= '5' && carry(&s)) {
    s = "1" + s;
    ++e;
  }
  if (s.empty()) return std::signbit(v) ? -0.0 : 0.0;
  const std::string text = std::string(std::signbit(v) ? "-" : "") + "0." + s + "e" + std::to_string(e);
  return std::strtod(text.c_str(), nullptr);
}

// format_general by the same rule: six significant digits half-up from the
// 17, plain form for exponents -4 .. 5, else d.ddddde[+-]XXX.
std::string expected_general(double v) {
  if (v == 0.0) return "0";
  std::string m;
  int e = 0;
  seventeen_digits(v, &m, &e);
  std::string s = m.substr(0, 6);
  if (m[6] >= '5' && carry(&s)) {
    s = "1" + s.substr(0, 5);
    ++e;
  }
  while (s.size() > 1 && s.back() == '0') s.pop_back();
  const int x = e - 1;
  std::string text = std::signbit(v) ? "-" : "";
  if (x < -4 || x >= 6) {
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "e%c%03d", x < 0 ? '-' : '+', std::abs(x));
    return text + s.substr(0, 1) + (s.size() > 1 ? "." + s.substr(1) : "") + exponent;
  }
  if (e <= 0) return text + "0." + std::string(static_cast<size_t>(-e), '0') + s;
  if (s.size() <= static_cast<size_t>(e)) return text + s + std::string(static_cast<size_t>(e) - s.size(), '0');
  return text + s.substr(0, static_cast<size_t>(e)) + "." + s.substr(static_cast<size_t>(e));
}

void check_round(double v, int places) {
  const double r = round_decimals(v, places);
  const double expected = expected_round(v, places);
  if (!(r == expected) || (r != 0.0 && std::signbit(r) != std::signbit(expected))) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "got %.17g, expected %.17g", r, expected);
    fail("round_decimals", v, places, detail);
  }
  if (places < -15 || places > 15) return;
  if (!(round_decimals(-v, places) == -r)) fail("round_decimals is not odd", v, places, "");
  // At most half a unit of the last place away, allowing for the 17-digit
  // rendering and the conversion back (a few units of 1e-16 relative).
  const long double unit = std::pow(10.0L, -places);
  const long double error = std::fabs(static_cast<long double>(r) - static_cast<long double>(v));
  if (error > unit / 2 * (1 + 1e-12L) + std::fabs(static_cast<long double>(v)) * 4e-16L) {
    fail("round_decimals is more than half a unit off", v, places, "");
  }
  // A result of at most 15 significant digits is a fixed point.
  if (r != 0.0 && fixed_digits(v, places).digits.size() <= 15 && !(round_decimals(r, places) == r)) {
    fail("round_decimals is not idempotent", v, places, "");
  }
}

void check_fixed(double v, int count) {
  const FixedDigits cut = fixed_digits(v, count);
  std::string m;
  int e = 0;
  if (v != 0.0) seventeen_digits(v, &m, &e);
  else m = "0";
  const long wanted = std::min<long>(static_cast<long>(count) + e, 347);
  bool ok = cut.negative == (v < 0.0) && cut.digits.find_first_not_of("0123456789") == std::string::npos;
  if (wanted < 0) {
    ok = ok && cut.digits.empty() && cut.position == e;
  } else {
    // Either the digits taken as they are, or one more in front from a carry.
    const bool carried = cut.position == e + 1;
    ok = ok && (cut.position == e || carried) &&
         cut.digits.size() == static_cast<size_t>(wanted) + (carried ? 1 : 0);
  }
  if (!ok) fail("fixed_digits", v, count, cut.digits + " at " + std::to_string(cut.position));
}

void check_general(double v) {
  const std::string text = format_general(v);
  const std::string expected = expected_general(v);
  if (text != expected) fail("format_general", v, 0, "got " + text + ", expected " + expected);
  // Read back and written again, the text is the same.
  if (format_general(std::strtod(text.c_str(), nullptr)) != text) fail("format_general is not idempotent", v, 0, text);
}

}  // namespace

}  // namespace diffci

using namespace diffci;

// Input: 8 bytes of a double, then a byte of places (-20 .. 20, folded)
// and, for fixed_digits, two bytes of a count (-400 .. 400); a second double
// checks monotonicity when present.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  double v = 0.0;
  std::memcpy(&v, data, 8);
  if (!std::isfinite(v)) return 0;
  const int places = size > 8 ? static_cast<int>(data[8] % 41) - 20 : 3;
  const int count = size > 10 ? static_cast<int>((data[9] | (data[10] << 8)) % 801) - 400 : places;
  check_round(v, places);
  check_fixed(v, count);
  check_general(v);
  if (size >= 19) {
    double w = 0.0;
    std::memcpy(&w, data + 11, 8);
    if (std::isfinite(w)) {
      const double lo = std::fmin(v, w), hi = std::fmax(v, w);
      if (!(round_decimals(lo, places) <= round_decimals(hi, places))) fail("round_decimals is not monotone", lo, places, "");
      check_round(w, places);
    }
  }
  return 0;
}
