#include "console/dialogue.h"

#include <istream>
#include <limits>
#include <ostream>
#include <string>

#include "app/design_text.h"

namespace diffci {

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

// Reads the next white-space separated token, at most MAX_TOKEN + 1
// characters of it, so endless input without a blank cannot fill memory.
// The blank that ends it stays in the stream, so that the rest of its line
// can be told apart afterwards.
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

}  // namespace diffci
