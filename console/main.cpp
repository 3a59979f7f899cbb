#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/settings.h"
#include "console/command_line.h"
#include "console/dialogue.h"
#include "diffci/diffci.h"

namespace diffci {

namespace {

// The dialogue's computation: the report into the temporary directory,
// opened in the editor.
bool compute_and_publish(int n1, int n2, double alpha, std::string* err) {
  int threads = 0;
  if (!thread_setting(&threads, err)) return false;
  diffci::Result result;
  std::string path;
  if (!run_design(n1, n2, alpha, diffci::Method::classic, threads, &result, err)) return false;
  if (!dialogue_report_path(&path, err) || !write_report(path, diffci::report_text(result), err)) return false;
  std::string warning;
  open_report(path, &warning);
  if (!warning.empty()) std::cerr << warning << "\n";
  return true;
}

}  // namespace

}  // namespace diffci

using namespace diffci;

int main(int argc, char** argv) {
  try {
    if (argc > 1) return run_command_line(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    return run_dialogue(std::cin, std::cout, std::cerr, compute_and_publish);
  } catch (const std::bad_alloc&) {
    // The design is weighed against the machine's memory; a limit set on
    // this process (ulimit -v) can still be lower.
    std::cerr << "diffci: out of memory: this process may not allocate what the design needs\n";
    return 1;
  }
}
