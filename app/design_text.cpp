#include "app/design_text.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <optional>
#include <system_error>

namespace diffci {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool too_long(const std::string& token, const std::string& what, std::string* err) {
  if (token.size() <= MAX_TOKEN) return false;
  *err = what + " is too long: more than " + std::to_string(MAX_TOKEN) + " characters";
  return true;
}

// The shape of a decimal number: optional '+', digits with at most one point
// (at least one digit), an optional exponent. Keeps out "nan", "inf", hex
// floats and trailing garbage that a library conversion would accept or stop at.
bool is_decimal_number(const std::string& token) {
  size_t i = token[0] == '+' || token[0] == '-' ? 1 : 0;
  size_t mantissa_digits = 0;
  while (i < token.size() && is_digit(token[i])) ++i, ++mantissa_digits;
  if (i < token.size() && token[i] == '.') {
    ++i;
    while (i < token.size() && is_digit(token[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < token.size() && is_digit(token[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == token.size();
}

// floor(log10(|value|)) of a token of that shape, worked out on its digits
// (so beyond double's range too), or nullopt when all its digits are zero.
// The exponent saturates far outside any double.
std::optional<long> decimal_order(const std::string& token) {
  size_t i = token[0] == '+' || token[0] == '-' ? 1 : 0;
  long order = 0;
  bool nonzero = false;
  for (; i < token.size() && is_digit(token[i]); ++i) {
    if (token[i] != '0') nonzero = true;
    if (nonzero) ++order;
  }
  --order;  // the first nonzero integer digit stands for 10^0
  if (i < token.size() && token[i] == '.') {
    // Each leading zero of the fraction lowers the order by one.
    for (++i; i < token.size() && is_digit(token[i]); ++i) {
      if (nonzero) continue;
      if (token[i] == '0') --order;
      else nonzero = true;
    }
  }
  if (!nonzero) return std::nullopt;
  if (i < token.size()) {  // 'e' or 'E'
    ++i;
    const bool negative = token[i] == '-';
    if (token[i] == '+' || token[i] == '-') ++i;
    long exponent = 0;
    for (; i < token.size(); ++i) exponent = std::min(exponent * 10 + (token[i] - '0'), 1000000L);
    order += negative ? -exponent : exponent;
  }
  return order;
}

}  // namespace

std::string quoted(const std::string& token) {
  constexpr size_t SHOWN = 40;
  std::string text = "\"";
  for (size_t i = 0; i < token.size() && i < SHOWN; ++i) {
    const unsigned char c = static_cast<unsigned char>(token[i]);
    if (c >= 0x20 && c < 0x7f) {
      text += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    }
  }
  text += token.size() > SHOWN ? "\"..." : "\"";
  return text;
}

bool parse_whole_number(const std::string& text, long long limit, long long* value) {
  std::size_t at = !text.empty() && text[0] == '+' ? 1 : 0;
  if (at == text.size()) return false;
  long long v = 0;
  for (; at < text.size(); ++at) {
    if (!is_digit(text[at])) return false;
    v = v * 10 + (text[at] - '0');
    if (v > limit) return false;
  }
  *value = v;
  return true;
}

bool parse_size(const std::string& token, const char* name, int* value, std::string* err) {
  if (too_long(token, std::string("the size of ") + name, err)) return false;
  size_t start = (token[0] == '+' || token[0] == '-') ? 1 : 0;
  bool negative = token[0] == '-';
  bool digits_only = start < token.size();
  for (size_t i = start; i < token.size(); ++i) digits_only = digits_only && is_digit(token[i]);
  if (!digits_only) {
    *err = std::string("the size of ") + name + " must be a whole number, not " + quoted(token);
    return false;
  }
  long long magnitude = 0;
  for (size_t i = start; i < token.size(); ++i) {
    magnitude = magnitude * 10 + (token[i] - '0');
    if (magnitude > INT_MAX) {
      *err = std::string("the size of ") + name + " is too large: " + quoted(token) + " (at most " +
             std::to_string(INT_MAX) + ")";
      return false;
    }
  }
  if (negative && magnitude != 0) {
    *err = std::string("the size of ") + name + " must not be negative, not " + quoted(token);
    return false;
  }
  *value = static_cast<int>(magnitude);
  return true;
}

bool parse_alpha(const std::string& token, double* value, std::string* err) {
  if (too_long(token, "the value of alpha", err)) return false;
  const std::string why = "alpha must be a number strictly between 0 and 1, not " + quoted(token);
  // The decimal value itself must lie in (0, 1): positive, not all zeros,
  // and below 10^0.
  std::optional<long> order;
  if (!is_decimal_number(token) || token[0] == '-' || !(order = decimal_order(token)) || *order >= 0) {
    *err = why;
    return false;
  }
  // from_chars reads the C locale's form whatever the global locale is, and
  // takes no '+'.
  const char* first = token.data() + (token[0] == '+' ? 1 : 0);
  const char* last = token.data() + token.size();
  double alpha = 0.0;
  const std::from_chars_result result = std::from_chars(first, last, alpha);
  // The coverage level is 1 - alpha. Below about 1.1e-16 (and for a value
  // that underflows) it rounds to 1, a requirement that no sum of rounded
  // probabilities is sure to reach.
  if (result.ec == std::errc::result_out_of_range || alpha == 0.0 || 1.0 - alpha == 1.0) {
    *err = "alpha " + quoted(token) + " is too small: 1 - alpha rounds to 1 in double precision";
    return false;
  }
  if (result.ec != std::errc() || result.ptr != last || !(alpha < 1.0)) {
    *err = "alpha " + quoted(token) + " is too close to 1: it rounds to 1 in double precision";
    return false;
  }
  *value = alpha;
  return true;
}

bool parse_design(const std::string& n1_token, const std::string& n2_token, const std::string& alpha_token, int* n1,
                  int* n2, double* alpha, std::string* err) {
  return parse_size(n1_token, "population 1", n1, err) && parse_size(n2_token, "population 2", n2, err) &&
         parse_alpha(alpha_token, alpha, err);
}

}  // namespace diffci
