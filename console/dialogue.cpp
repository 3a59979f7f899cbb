#include "console/dialogue.h"

#include <charconv>
#include <climits>
#include <istream>
#include <limits>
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

// Reads the next white-space separated token. The blank that ends it stays in
// the stream, so that the rest of its line can be told apart afterwards.
bool read_token(std::istream& in, std::string* token) {
  token->clear();
  int c = in.peek();
  while (c != std::char_traits<char>::eof() && is_blank(c)) {
    in.get();
    c = in.peek();
  }
  while (c != std::char_traits<char>::eof() && !is_blank(c)) {
    token->push_back(static_cast<char>(in.get()));
    c = in.peek();
  }
  return !token->empty();
}

// A size is a decimal whole number in int's range: an optional sign, then
// digits only. "+7" is 7 and "-0" is 0, as the stream's own int extraction
// reads them; a fraction, an exponent, a hex prefix or trailing letters make
// the token no whole number.
bool parse_size(const std::string& token, const char* name, int* value, std::string* err) {
  size_t start = (token[0] == '+' || token[0] == '-') ? 1 : 0;
  bool negative = token[0] == '-';
  bool digits_only = start < token.size();
  for (size_t i = start; i < token.size(); ++i) digits_only = digits_only && is_digit(token[i]);
  if (!digits_only) {
    *err = std::string("the size of ") + name + " must be a whole number, not \"" + token + "\"";
    return false;
  }
  long long magnitude = 0;
  for (size_t i = start; i < token.size(); ++i) {
    magnitude = magnitude * 10 + (token[i] - '0');
    if (magnitude > INT_MAX) {
      *err = std::string("the size of ") + name + " is too large: " + token + " (at most " +
             std::to_string(INT_MAX) + ")";
      return false;
    }
  }
  if (negative && magnitude != 0) {
    *err = std::string("the size of ") + name + " must not be negative, not " + token;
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

bool parse_alpha(const std::string& token, double* value, std::string* err) {
  const std::string why = "alpha must be a number strictly between 0 and 1, not \"" + token + "\"";
  if (!is_decimal_number(token)) {
    *err = why;
    return false;
  }
  // from_chars reads the C locale's form whatever the global locale is, and
  // takes no '+'.
  const char* first = token.data() + (token[0] == '+' ? 1 : 0);
  const char* last = token.data() + token.size();
  double alpha = 0.0;
  std::from_chars_result result = std::from_chars(first, last, alpha);
  if (result.ec != std::errc() || result.ptr != last || !(alpha > 0.0 && alpha < 1.0)) {
    *err = why;
    return false;
  }
  // The coverage level is 1 - alpha; below about 1.1e-16 it rounds to 1, a
  // requirement that no sum of rounded probabilities is sure to reach.
  if (1.0 - alpha == 1.0) {
    *err = "alpha " + token + " is too small: 1 - alpha rounds to 1 in double precision";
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
