#ifndef APP_COMMAND_OPTIONS_H_
#define APP_COMMAND_OPTIONS_H_

#include <map>
#include <string>
#include <vector>

#include "diffci/diffci.h"
#include "report/table_format.h"

namespace diffci {

// The shape of a command line as every program reads it: options start
// with "--" and take their values from the next arguments or after '='
// ("--name=value"; two values as "--name=a,b"); "--" ends the options, so
// that what follows is read as plain arguments; "-h" is "--help". Anything
// else, "-0" included, is a plain argument.

struct OptionShape {
  const char* name;  // with its dashes: "--format"
  int values;        // 0 (a flag), 1 or 2
};

struct CommandLine {
  std::vector<std::string> arguments;                        // the plain arguments, in order
  std::map<std::string, std::vector<std::string>> options;   // by name, with their values

  bool has(const std::string& name) const { return options.count(name) != 0; }
  // The first value of an option that has one; the option must be there.
  const std::string& value(const std::string& name) const { return options.at(name).front(); }
};

// Splits `args` by `shapes`. False with a message when the shape is wrong:
// an unknown option, a missing value, a value given to a flag, an option
// given twice.
// The values of the options both programs take: --method and --format
// (unchanged where the option is not given). False with the usage message
// for any other value.
bool method_option(const CommandLine& line, Method* method, std::string* err);
bool format_option(const CommandLine& line, TableFormat* format, std::string* err);

bool split_command_line(const std::vector<std::string>& args, const std::vector<OptionShape>& shapes,
                        CommandLine* line, std::string* err);

}  // namespace diffci

#endif  // APP_COMMAND_OPTIONS_H_
