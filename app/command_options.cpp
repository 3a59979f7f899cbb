/*
 * Sorts a program's arguments into plain ones and options with their values, then reads the two
 * options that the programs share. split_command_line comes first and checks the number of values
 * against the caller's shapes; method_option and format_option then look up its result and check
 * what the value says. Failure is a false return with a message in *err, and *line is written once
 * the whole list has passed.
 */
#include "app/command_options.h"

#include "app/design_text.h"

namespace diffci {

bool split_command_line(const std::vector<std::string>& args, const std::vector<OptionShape>& shapes,
                        CommandLine* line, std::string* err) {
  CommandLine result;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_done && arg == "--") {
      options_done = true;
      continue;
    }
    // "-0" and a lone "-" fail this test and stay plain arguments.
    const bool is_option = !options_done && (arg == "-h" || (arg.size() > 2 && arg[0] == '-' && arg[1] == '-'));
    if (!is_option) {
      result.arguments.push_back(arg);
      continue;
    }
    std::string name = arg == "-h" ? "--help" : arg;
    bool inline_value = false;
    std::string value;
    // The first '=' splits, so "--one=a=b" has the value "a=b".
    const std::size_t equals = name.find('=');
    if (equals != std::string::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
      inline_value = true;
    }
    const OptionShape* option = nullptr;
    for (const OptionShape& s : shapes) {
      if (name == s.name) option = &s;
    }
    if (option == nullptr) {
      *err = "unknown option " + quoted(name);
      return false;
    }
    // Names are compared after "-h" became "--help", so giving both is a repeat.
    if (result.has(name)) {
      *err = name + " is given twice";
      return false;
    }
    std::vector<std::string> values;
    if (option->values == 0) {
      if (inline_value) {
        *err = name + " takes no value";
        return false;
      }
    } else if (inline_value) {
      if (option->values == 2) {
        const std::size_t comma = value.find(',');
        // Without a comma `values` stays empty, and the count check below refuses it.
        if (comma != std::string::npos) values = {value.substr(0, comma), value.substr(comma + 1)};
      } else {
        values = {value};
      }
    } else if (i + option->values < args.size()) {
      // Values are taken as they stand, even if they look like options. When too few arguments
      // follow, `values` stays empty and is refused below.
      values.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                    args.begin() + static_cast<std::ptrdiff_t>(i) + 1 + option->values);
      i += static_cast<std::size_t>(option->values);
    }
    if (static_cast<int>(values.size()) != option->values) {
      *err = option->values == 1 ? name + " needs a value" : name + " needs two values: " + name + " X1 X2";
      return false;
    }
    result.options[name] = values;
  }
  *line = result;
  return true;
}

// An absent option succeeds and leaves *method alone. The shapes must give --method one value,
// because value() reads the first element.
bool method_option(const CommandLine& line, Method* method, std::string* err) {
  if (!line.has("--method") || method_from_name(line.value("--method"), method)) return true;
  *err = "--method takes classic or certified, not " + quoted(line.value("--method"));
  return false;
}

bool format_option(const CommandLine& line, TableFormat* format, std::string* err) {
  if (!line.has("--format") || parse_table_format(line.value("--format"), format)) return true;
  *err = "--format takes tsv, csv or json, not " + quoted(line.value("--format"));
  return false;
}

}  // namespace diffci
