#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/settings.h"
#include "app/shortfall_warning.h"
#include "console/command_line.h"
#include "console/dialogue.h"
#include "diffci/diffci.h"

namespace diffci {

namespace {

// The dialogue's computation: the report into the temporary directory,
// opened in the editor; then, for a classic run that falls short, the
// warning.
bool compute_and_publish(int n1, int n2, double alpha, Method method, std::string* err) {
  int threads = 0;
  if (!thread_setting(&threads, err)) return false;
  diffci::Result result;
  std::string path;
  if (!run_design(n1, n2, alpha, method, threads, &result, err)) return false;
  if (!dialogue_report_path(&path, err) || !write_report(path, diffci::report_text(result), err)) return false;
  std::string warning;
  open_report(path, &warning);
  if (!warning.empty()) std::cerr << warning << "\n";
  const std::string shortfall = shortfall_warning(result);
  if (!shortfall.empty()) std::cerr << shortfall << "\n";
  return true;
}

}  // namespace

}  // namespace diffci

using namespace diffci;

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // `--method M` alone selects the method of the dialogue.
    Method method = Method::classic;
    const bool dialogue =
        args.empty() || (args.size() == 2 && args[0] == "--method" && method_from_name(args[1], &method));
    if (!dialogue) return run_command_line(args, std::cout, std::cerr);
    return run_dialogue(std::cin, std::cout, std::cerr, [method](int n1, int n2, double alpha, std::string* err) {
      return compute_and_publish(n1, n2, alpha, method, err);
    });
  } catch (const std::bad_alloc&) {
    // The design is weighed against the machine's memory; a limit set on
    // this process (ulimit -v) can still be lower.
    std::cerr << "diffci: out of memory: this process may not allocate what the design needs\n";
    return 1;
  }
}
