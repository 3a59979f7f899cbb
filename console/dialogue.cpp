#include "console/dialogue.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <istream>
#include <cstdio>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>

namespace {

const char PROMPT_SIZE1[] = "TYPE THE SIZE OF POPULATION1 :";
const char PROMPT_SIZE2[] = "TYPE THE SIZE OF POPULATION2 :";
const char PROMPT_ALPHA[] = "TYPE A VALUE FOR ALPHA < e.g. 0.1 or 0.05 >:";
const char PROMPT_EXIT[] = "Press ENTER to exit";

// White space between values, whatever locale the stream carries; '\r' is
// among it, so CR LF line ends read like LF ones.
bool is_blank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// No value needs more characters than this; a longer token is refused, and
// reading stops there, so endless input without a blank cannot fill memory.
constexpr size_t MAX_TOKEN = 1000;

// Reads the next white-space separated token, at most MAX_TOKEN + 1
// characters of it. The blank that ends it stays in the stream, so that the
// rest of its line can be told apart afterwards.
bool read_token(std::istream& in, std::string* token) {
  token->clear();
  int c = in.peek();
  while (c != std::char_traits<char>::eof() && is_blank(c)) {
    in.get();
    c = in.peek();
  }
  while (c != std::char_traits<char>::eof() && !is_blank(c) && token->size() <= MAX_TOKEN) {
    token->push_back(static_cast<char>(in.get()));
    c = in.peek();
  }
  return !token->empty();
}

// A token as a message quotes it: control and non-ASCII bytes as \xNN, so
// nothing typed can drive the terminal, and cut after 40 characters.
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

bool too_long(const std::string& token, const std::string& what, std::string* err) {
  if (token.size() <= MAX_TOKEN) return false;
  *err = what + " is too long: more than " + std::to_string(MAX_TOKEN) + " characters";
  return true;
}

// A size is a decimal whole number in int's range: an optional sign, then
// digits only. "+7" is 7 and "-0" is 0, as the stream's own int extraction
// reads them; a fraction, an exponent, a hex prefix or trailing letters make
// the token no whole number.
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

void prompt(std::ostream& out, const char* text) { out << text << '\n' << std::flush; }

int fail(std::ostream& err, const std::string& message) {
  err << "diffci: " << message << '\n' << std::flush;
  return 1;
}

}  // namespace

int run_dialogue(std::istream& in, std::ostream& out, std::ostream& err, const ComputeFn& compute) {
  std::string token, message;
  int n1 = 0, n2 = 0;
  double alpha = 0.0;

  prompt(out, PROMPT_SIZE1);
  if (!read_token(in, &token)) return fail(err, "input ended before the size of population 1");
  if (!parse_size(token, "population 1", &n1, &message)) return fail(err, message);

  prompt(out, PROMPT_SIZE2);
  if (!read_token(in, &token)) return fail(err, "input ended before the size of population 2");
  if (!parse_size(token, "population 2", &n2, &message)) return fail(err, message);

  prompt(out, PROMPT_ALPHA);
  if (!read_token(in, &token)) return fail(err, "input ended before the value of alpha");
  if (!parse_alpha(token, &alpha, &message)) return fail(err, message);

  if (!compute(n1, n2, alpha, &message)) return fail(err, message);

  prompt(out, PROMPT_EXIT);
  // The rest of the alpha line was typed before the computation: it must not
  // end the wait, one further line (or the end of input) does.
  in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  in.get();
  return 0;
}
