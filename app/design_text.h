#ifndef APP_DESIGN_TEXT_H_
#define APP_DESIGN_TEXT_H_

#include <cstddef>
#include <string>

namespace diffci {

// The grammar of a design as every program reads it, typed at the dialogue
// or given on a command line.

// No value needs more characters than this; a longer token is refused.
constexpr std::size_t MAX_TOKEN = 1000;

// A token as a message quotes it: control and non-ASCII bytes as \xNN, so
// nothing typed can drive the terminal, and cut after 40 characters.
std::string quoted(const std::string& token);

// Digits with an optional leading '+', at most `limit`.
bool parse_whole_number(const std::string& text, long long limit, long long* value);

// A sample size: a decimal whole number in int's range, an optional sign,
// then digits only. "+7" is 7 and "-0" is 0, as a stream's int extraction
// reads them; a fraction, an exponent, a hex prefix or trailing letters make
// the token no whole number, and a negative size is refused. `name` is
// "population 1" or "population 2", as the messages say.
bool parse_size(const std::string& token, const char* name, int* value, std::string* err);

// Alpha: a decimal number (digits with at most one point, an optional
// exponent, an optional '+') strictly between 0 and 1, whose 1 - alpha is
// below 1 in double precision.
bool parse_alpha(const std::string& token, double* value, std::string* err);

// A design given as the three tokens N1 N2 ALPHA on a command line.
bool parse_design(const std::string& n1_token, const std::string& n2_token, const std::string& alpha_token, int* n1,
                  int* n2, double* alpha, std::string* err);

}  // namespace diffci

#endif  // APP_DESIGN_TEXT_H_
