#ifndef APP_RUN_H_
#define APP_RUN_H_

#include <string>

#include "diffci/diffci.h"
#include "report/report_reader.h"

namespace diffci {

// What the programs share around the computation: the machine's memory and
// cores, the progress line on a terminal, and the report's file.

// Computes the intervals of a design with `threads` threads (0: every
// core), the design weighed against the memory this process can have, and
// a one-line progress indicator on the standard error stream when that is a
// terminal and the run takes more than about a second (erased at the end).
// False with a one-line message in `err` when the design cannot be computed.
bool run_design(int n1, int n2, double alpha, diffci::Method method, int threads, diffci::Result* result,
                std::string* err);

// The dialogue's report path: "abcd1.txt" in the temporary directory.
bool dialogue_report_path(std::string* path, std::string* err);

// Writes `text` to `path`, replacing an older file safely (a reader never
// sees half a report). False with a message naming the path.
bool write_report(const std::string& path, const std::string& text, std::string* err);

// Reads and parses (parse_report) the report at `path`; a file that cannot
// be read is refused with its path.
bool read_report(const std::string& path, int n1, int n2, ReportIntervals* report, std::string* err);

// Opens `path` in the user's editor; when none can be started, `warning`
// says so with the path (that is no failure of the run).
void open_report(const std::string& path, std::string* warning);

}  // namespace diffci

#endif  // APP_RUN_H_
