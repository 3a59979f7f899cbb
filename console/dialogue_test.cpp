#include "console/dialogue.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace diffci {

namespace {

const std::string PROMPTS =
    "TYPE THE SIZE OF POPULATION1 :\n"
    "TYPE THE SIZE OF POPULATION2 :\n"
    "TYPE A VALUE FOR ALPHA < e.g. 0.1 or 0.05 >:\n";
const std::string EXIT_LINE = "Press ENTER to exit\n";

// The first `count` prompt lines of the dialogue.
std::string first_prompts(size_t count) {
  size_t end = 0;
  for (size_t i = 0; i < count; ++i) end = PROMPTS.find('\n', end) + 1;
  return PROMPTS.substr(0, end);
}

struct Call {
  int n1;
  int n2;
  double alpha;
};

// Runs the dialogue on `input` with a computation that records its
// arguments and what had been written to the console when it was called.
struct DialogueRun {
  explicit DialogueRun(const std::string& input, bool succeed = true) : in(input) {
    status = run_dialogue(in, out, err, [&](int n1, int n2, double alpha, std::string* why) {
      calls.push_back({n1, n2, alpha});
      out_at_call = out.str();
      if (!succeed) *why = "the report could not be written";
      return succeed;
    });
  }
  std::string rest() { return std::string(std::istreambuf_iterator<char>(in), {}); }

  std::istringstream in;
  std::ostringstream out, err;
  std::vector<Call> calls;
  std::string out_at_call;
  int status = -1;
};

TEST(DialogueTest, ValuesOnSeparateLinesOrOneLineGiveTheSameRun) {
  for (const char* input : {"10\n12\n0.05\n\n", "10 12 0.05\n\n", "  10\t12\n\n 0.05\n\n",
                            "10\r\n12\r\n0.05\r\n\r\n", "10 12 0.05"}) {
    SCOPED_TRACE(input);
    DialogueRun run(input);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_EQ(run.calls[0].n1, 10);
    EXPECT_EQ(run.calls[0].n2, 12);
    EXPECT_EQ(run.calls[0].alpha, 0.05);
    // The computation runs after the three prompts and before the last line.
    EXPECT_EQ(run.out_at_call, PROMPTS);
    EXPECT_EQ(run.out.str(), PROMPTS + EXIT_LINE);
    EXPECT_EQ(run.err.str(), "");
  }
}

TEST(DialogueTest, AcceptedSpellings) {
  struct Case {
    std::string input;
    int n1, n2;
    double alpha;
  } cases[] = {
      {"+7 007 .5\n", 7, 7, 0.5},
      {"0 -0 5e-2\n", 0, 0, 0.05},
      {"2147483647 1 1E-1\n", 2147483647, 1, 0.1},
      {"3 3 0.999999\n", 3, 3, 0.999999},
      {"3 3 +0.25\n", 3, 3, 0.25},
      {"3 3 1.e-3\n", 3, 3, 0.001},
      // the smallest alpha whose level 1 - alpha is below 1, and the largest
      // below 1
      {"3 3 1e-16\n", 3, 3, 1e-16},
      {"3 3 0.9999999999999999\n", 3, 3, 0.9999999999999999},
      {"3 3 1e-12\n", 3, 3, 1e-12},
      // long lines: blanks and leading zeros without end, a value of exactly
      // the longest length taken
      {std::string(100000, ' ') + "0000000000000000000000000000007 2 0.1\n", 7, 2, 0.1},
      {"3 3 0.05" + std::string(996, '0') + "\n", 3, 3, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 60));
    DialogueRun run(c.input);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_EQ(run.calls[0].n1, c.n1);
    EXPECT_EQ(run.calls[0].n2, c.n2);
    EXPECT_EQ(run.calls[0].alpha, c.alpha);
  }
}

// The line end after alpha is still unread when the computation returns; the
// wait takes the rest of that line and then exactly one more character.
TEST(DialogueTest, ClosingWaitNeedsOneMoreLine) {
  DialogueRun run("10 12 0.05 trailing words\nX\nleft over");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.rest(), "\nleft over");

  DialogueRun at_end("10 12 0.05\n");
  EXPECT_EQ(at_end.status, 0);
  EXPECT_EQ(at_end.out.str(), PROMPTS + EXIT_LINE);
}

// An output buffer that shows what has been flushed, and an input buffer that
// hands out one character at a time and notes, for every character, how much
// of the output had been flushed by then.
class FlushedOutput : public std::streambuf {
 public:
  std::string flushed;

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) pending_.push_back(static_cast<char>(c));
    return traits_type::not_eof(c);
  }
  int sync() override {
    flushed += pending_;
    pending_.clear();
    return 0;
  }

 private:
  std::string pending_;
};

class WatchingInput : public std::streambuf {
 public:
  WatchingInput(const std::string& text, const FlushedOutput* out) : text_(text), out_(out) {}
  std::vector<std::string> flushed_before;  // per character of `text`

 protected:
  // No get area: every peek comes to underflow and every read to uflow.
  int_type underflow() override {
    if (next_ >= text_.size()) return traits_type::eof();
    if (flushed_before.size() == next_) flushed_before.push_back(out_->flushed);
    return traits_type::to_int_type(text_[next_]);
  }
  int_type uflow() override {
    int_type c = underflow();
    if (c != traits_type::eof()) ++next_;
    return c;
  }

 private:
  std::string text_;
  const FlushedOutput* out_;
  size_t next_ = 0;
};

TEST(DialogueTest, EachPromptIsFlushedBeforeItsValueIsRead) {
  const std::string input = "10\n12\n0.05\n\n";
  FlushedOutput out_buf;
  WatchingInput in_buf(input, &out_buf);
  std::istream in(&in_buf);
  std::ostream out(&out_buf);
  std::ostringstream err;
  int status = run_dialogue(in, out, err, [](int, int, double, std::string*) { return true; });
  EXPECT_EQ(status, 0);
  ASSERT_EQ(in_buf.flushed_before.size(), input.size());
  EXPECT_EQ(in_buf.flushed_before[input.find("10")], "TYPE THE SIZE OF POPULATION1 :\n");
  EXPECT_EQ(in_buf.flushed_before[input.find("12")],
            "TYPE THE SIZE OF POPULATION1 :\nTYPE THE SIZE OF POPULATION2 :\n");
  EXPECT_EQ(in_buf.flushed_before[input.find("0.05")], PROMPTS);
  // The final wait reads its line only after the last prompt is visible.
  EXPECT_EQ(in_buf.flushed_before.back(), PROMPTS + EXIT_LINE);
}

// Tests of all the error paths follow. Each stops at the first bad value with
// a message, does not ask again and never calls the computation.

TEST(DialogueTest, BadValuesStopBeforeTheComputation) {
  struct Case {
    std::string input;
    std::string message_part;  // a piece the message must hold
    size_t prompts_shown;
  } cases[] = {
      {"", "population 1", 1},
      {"   \n\r\n", "population 1", 1},
      {"10\n", "population 2", 2},
      {"10 12\n", "alpha", 3},
      {"12.5 3 0.1\n", "\"12.5\"", 1},
      {"1e3 3 0.1\n", "\"1e3\"", 1},
      {"0x10 3 0.1\n", "\"0x10\"", 1},
      {"12abc 3 0.1\n", "\"12abc\"", 1},
      {"ten 3 0.1\n", "\"ten\"", 1},
      {"+ 3 0.1\n", "\"+\"", 1},
      {"- 3 0.1\n", "\"-\"", 1},
      {"--3 3 0.1\n", "\"--3\"", 1},
      {"-3 3 0.1\n", "negative", 1},
      {"3 -1 0.1\n", "negative", 2},
      {"2147483648 3 0.1\n", "too large", 1},
      {"3 99999999999999999999 0.1\n", "too large", 2},
      {"3 3 0\n", "\"0\"", 3},
      {"3 3 1\n", "\"1\"", 3},
      {"3 3 1.0\n", "\"1.0\"", 3},
      {"3 3 -0.1\n", "\"-0.1\"", 3},
      {"3 3 1.5\n", "\"1.5\"", 3},
      {"3 3 nan\n", "\"nan\"", 3},
      {"3 3 inf\n", "\"inf\"", 3},
      {"3 3 0x0.1p0\n", "\"0x0.1p0\"", 3},
      {"3 3 0.05abc\n", "\"0.05abc\"", 3},
      {"3 3 0,05\n", "\"0,05\"", 3},
      {"3 3 .\n", "\".\"", 3},
      {"3 3 1e\n", "\"1e\"", 3},
      {"3 3 -\n", "\"-\"", 3},
      {"3 3 -0\n", "\"-0\"", 3},
      {"3 3 0.000\n", "\"0.000\"", 3},
      {"3 3 -1e-400\n", "between 0 and 1, not \"-1e-400\"", 3},
      {"3 3 1e400\n", "between 0 and 1, not \"1e400\"", 3},
      {"3 3 1e99999999999999999999\n", "between 0 and 1", 3},
      // values in (0, 1) that double precision cannot serve: 1 - alpha
      // rounds to 1 (denormals and underflow included), or alpha itself
      // rounds to 1
      {"3 3 1e-17\n", "\"1e-17\" is too small", 3},
      {"3 3 1e-300\n", "\"1e-300\" is too small", 3},
      {"3 3 2.2250738585072014e-308\n", "too small", 3},
      {"3 3 4.9e-324\n", "too small", 3},
      {"3 3 1e-400\n", "\"1e-400\" is too small", 3},
      {"3 3 1e-99999999999999999999\n", "too small", 3},
      {"3 3 0.99999999999999999\n", "too close to 1", 3},
      // the longest value is cut in the message; over-long values refused
      {"3 3 0." + std::string(60, '1') + "x\n", "\"0." + std::string(38, '1') + "\"...", 3},
      {std::string(1001, '1') + " 3 0.1\n", "population 1 is too long", 1},
      {"3 3 0.05" + std::string(997, '0') + "\n", "alpha is too long", 3},
      // bytes that could drive a terminal are shown escaped
      {"12\x1b[2J\x01 3 0.1\n", "\"12\\x1b[2J\\x01\"", 1},
      {std::string("1\0" "2 3 0.1\n", 9), "\"1\\x002\"", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 60));
    DialogueRun run(c.input);
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(run.calls.empty());
    EXPECT_NE(run.err.str().find(c.message_part), std::string::npos) << run.err.str();
    EXPECT_EQ(run.err.str().back(), '\n');
    EXPECT_EQ(run.out.str(), first_prompts(c.prompts_shown));
  }
}

// Input without a blank that never ends (a device, a runaway pipe): the
// dialogue reads no more than the longest value and stops.
TEST(DialogueTest, EndlessTokenIsRefusedAfterTheLongestValue) {
  class Endless : public std::streambuf {
   public:
    size_t handed_out = 0;

   protected:
    int_type underflow() override {
      setg(chunk_, chunk_, chunk_ + sizeof chunk_);
      handed_out += sizeof chunk_;
      return traits_type::to_int_type(chunk_[0]);
    }

   private:
    char chunk_[4096] = {};
  } endless;
  std::istream in(&endless);
  std::ostringstream out, err;
  bool called = false;
  int status = run_dialogue(in, out, err, [&](int, int, double, std::string*) { return called = true; });
  EXPECT_NE(status, 0);
  EXPECT_FALSE(called);
  EXPECT_NE(err.str().find("too long"), std::string::npos) << err.str();
  EXPECT_LE(endless.handed_out, 8192u);
}

TEST(DialogueTest, FailedComputationIsReportedAndEndsTheRun) {
  DialogueRun run("10 12 0.05\n\n", /*succeed=*/false);
  EXPECT_EQ(run.calls.size(), 1u);
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.out.str(), PROMPTS);
  EXPECT_NE(run.err.str().find("the report could not be written"), std::string::npos);
}

}  // namespace

}  // namespace diffci
