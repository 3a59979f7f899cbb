/*
 * Runs split_command_line over tables of argument lists, one table that must be accepted and one
 * that must be refused. Accepted lists are compared by their plain arguments and option map,
 * refused ones by the exact message.
 */
#include "app/command_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace diffci {

namespace {

// Has no "--help", so the refusal test can show that "-h" is looked up under its long name; the
// other test adds it.
const std::vector<OptionShape> SHAPES = {{"--flag", 0}, {"--one", 1}, {"--two", 2}};

TEST(CommandOptionsTest, OptionsValuesAndPlainArguments) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> arguments;
    std::map<std::string, std::vector<std::string>> options;
  };
  // Edge cases: "--two" takes "-2" as a value, "--one=" gives one empty value, and after the first
  // "--" a second one is a plain argument.
  const std::vector<Case> cases = {
      {{}, {}, {}},
      {{"10", "-0", "-", "x"}, {"10", "-0", "-", "x"}, {}},
      {{"--one", "a", "b", "--flag"}, {"b"}, {{"--one", {"a"}}, {"--flag", {}}}},
      {{"--one=a=b", "--two", "1", "-2"}, {}, {{"--one", {"a=b"}}, {"--two", {"1", "-2"}}}},
      {{"--two=1,2", "--one="}, {}, {{"--two", {"1", "2"}}, {"--one", {""}}}},
      {{"-h"}, {}, {{"--help", {}}}},
      {{"a", "--", "--one", "-h", "--"}, {"a", "--one", "-h", "--"}, {}},
      {{"--one", "--flag"}, {}, {{"--one", {"--flag"}}}},
  };
  std::vector<OptionShape> with_help = SHAPES;
  with_help.push_back({"--help", 0});
  for (const Case& c : cases) {
    CommandLine line;
    std::string err;
    ASSERT_TRUE(split_command_line(c.args, with_help, &line, &err)) << err;
    EXPECT_EQ(line.arguments, c.arguments);
    EXPECT_EQ(line.options, c.options);
  }
}

TEST(CommandOptionsTest, WrongShapesAreRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--other"}, "unknown option \"--other\""},
      {{"--other=1"}, "unknown option \"--other\""},
      {{"-h"}, "unknown option \"--help\""},
      {{"--flag=yes"}, "--flag takes no value"},
      {{"--one"}, "--one needs a value"},
      {{"--two", "1"}, "--two needs two values: --two X1 X2"},
      {{"--two=1"}, "--two needs two values: --two X1 X2"},
      {{"--one", "a", "--one", "b"}, "--one is given twice"},
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string err;
    EXPECT_FALSE(split_command_line(c.args, SHAPES, &line, &err)) << c.message;
    // The message must name the option without its inline value: "--other=1" is reported as
    // "--other".
    EXPECT_EQ(err, c.message);
  }
}

}  // namespace

}  // namespace diffci
