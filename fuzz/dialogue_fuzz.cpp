// Fuzz target: the console dialogue on arbitrary input, with a computation
// that only records its arguments. Checks every run against a plain reading
// of the same bytes: the dialogue computes exactly when the first three
// blank-separated words are a size, a size and a usable alpha, and then with
// exactly their values; otherwise it ends with status 1 and a one-line
// message that carries no control character.

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "console/dialogue.h"

namespace diffci {

namespace {

const char PROMPTS[] =
    "TYPE THE SIZE OF POPULATION1 :\n"
    "TYPE THE SIZE OF POPULATION2 :\n"
    "TYPE A VALUE FOR ALPHA < e.g. 0.1 or 0.05 >:\n";
const char EXIT_LINE[] = "Press ENTER to exit\n";
constexpr size_t LONGEST = 1000;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

std::vector<std::string> first_words(const std::string& text, size_t count) {
  std::vector<std::string> words;
  size_t i = 0;
  while (words.size() < count) {
    while (i < text.size() && blank(text[i])) ++i;
    if (i == text.size()) break;
    size_t start = i;
    while (i < text.size() && !blank(text[i])) ++i;
    words.push_back(text.substr(start, i - start));
  }
  return words;
}

// A size: optional sign, digits, within int, not below zero.
bool size_value(const std::string& w, long long* value) {
  if (w.size() > LONGEST) return false;
  size_t i = (w[0] == '+' || w[0] == '-') ? 1 : 0;
  if (i == w.size()) return false;
  long long v = 0;
  for (size_t k = i; k < w.size(); ++k) {
    if (!digit(w[k])) return false;
    v = v * 10 + (w[k] - '0');
    if (v > INT_MAX) return false;
  }
  if (w[0] == '-' && v != 0) return false;
  *value = v;
  return true;
}

// alpha: a plain decimal number (no hex, no nan or inf) that strtod reads
// whole, strictly between 0 and 1, with 1 - alpha below 1.
bool alpha_value(const std::string& w, double* value) {
  if (w.size() > LONGEST) return false;
  size_t i = (w[0] == '+' || w[0] == '-') ? 1 : 0, mantissa = 0;
  while (i < w.size() && digit(w[i])) ++i, ++mantissa;
  if (i < w.size() && w[i] == '.') {
    for (++i; i < w.size() && digit(w[i]); ++i) ++mantissa;
  }
  if (mantissa == 0) return false;
  if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
    ++i;
    if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < w.size() && digit(w[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  if (i != w.size()) return false;
  char* end = nullptr;
  const double v = std::strtod(w.c_str(), &end);
  if (end != w.c_str() + w.size() || !(v > 0.0 && v < 1.0) || 1.0 - v == 1.0) return false;
  *value = v;
  return true;
}

}  // namespace

}  // namespace diffci

using namespace diffci;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::istringstream in(input);
  std::ostringstream out, err;
  int calls = 0, n1 = -1, n2 = -1;
  double alpha = -1.0;
  const int status = run_dialogue(in, out, err, [&](int a, int b, double c, std::string*) {
    ++calls;
    n1 = a, n2 = b, alpha = c;
    return true;
  });

  const std::vector<std::string> words = first_words(input, 3);
  long long s1 = 0, s2 = 0;
  double a = 0.0;
  const bool usable = words.size() == 3 && size_value(words[0], &s1) && size_value(words[1], &s2) &&
                      alpha_value(words[2], &a);
  if (usable) {
    if (status != 0 || calls != 1 || n1 != s1 || n2 != s2 || alpha != a || !err.str().empty() ||
        out.str() != std::string(PROMPTS) + EXIT_LINE) {
      std::fprintf(stderr, "usable input mishandled: status %d, calls %d, %d %d %.17g, err \"%s\"\n", status,
                   calls, n1, n2, alpha, err.str().c_str());
      std::abort();
    }
    return 0;
  }
  const std::string message = err.str();
  bool clean = message.size() > 9 && message.compare(0, 8, "diffci: ") == 0 && message.back() == '\n';
  for (size_t i = 0; i + 1 < message.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(message[i]);
    clean = clean && c >= 0x20 && c < 0x7f;
  }
  // The prompts shown stop at the word that failed.
  const std::string shown = out.str();
  const bool prompts_ok = !shown.empty() && std::string(PROMPTS).compare(0, shown.size(), shown) == 0 &&
                          shown.back() == '\n';
  if (status != 1 || calls != 0 || !clean || !prompts_ok || message.size() > 400) {
    std::fprintf(stderr, "refusal mishandled: status %d, calls %d, err \"%s\"\n", status, calls,
                 message.c_str());
    std::abort();
  }
  return 0;
}
