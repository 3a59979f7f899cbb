#ifndef DIFFCI_DIFFCI_H_
#define DIFFCI_DIFFCI_H_

// Exact confidence intervals for delta = p1 - p2 of two independent binomial
// samples, for every outcome (x1, x2) of a design (n1, n2): the library's
// whole public face. The computation touches no file, no environment
// variable, no terminal and no editor; writing and showing a report is the
// caller's business.

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace diffci {

// How the acceptance regions are built. `classic` grows and trims each
// delta's region on a fixed grid of nuisance points, where alone it keeps
// 1 - alpha. `certified` adds points where the region's probability dips
// below the level over the band of true deltas it stands for, and proves
// with a rigorous bound that it keeps 1 - alpha (to 1e-9) everywhere; its
// bounds are the outer edges of the bands.
enum class Method { classic, certified };

// The method's name on command lines, in json and in the packages:
// "classic" or "certified".
const char* method_name(Method method);
// The method of that name; false for any other.
bool method_from_name(const std::string& name, Method* method);

struct Options {
  Method method = Method::classic;
  // Threads of the construction; 0: every hardware thread. The result has
  // the same bits whatever the count. Never read from the environment here.
  int threads = 0;
  // Bytes the run may use; 0: not checked (the caller knows the machine).
  // A design whose need exceeds it is refused, and the thread count is
  // lowered until the threads' tables fit in half of it.
  std::uint64_t memory_limit = 0;
  // Called now and then from the calling thread: (deltas done, deltas in all).
  std::function<void(int done, int total)> progress;
  // Polled between deltas; when it becomes true, compute_intervals stops
  // soon and throws Cancelled. Must stay alive during the call.
  const std::atomic<bool>* cancel = nullptr;
  // Classic runs: measure each region along its own delta line (200 points
  // each, most settled by a lower bound; a few per cent of the run) for
  // Result::shortfall.
  bool measure_shortfall = true;
};

// How far a classic run falls short of its promise: the smallest
// probability of any region along its own delta line, where it is, and the
// outcomes left without an interval.
struct Shortfall {
  bool measured = false;  // lowest, delta, p1 and p2 are known
  double lowest = 0, delta = 0, p1 = 0, p2 = 0;
  int missing = 0;  // outcomes without an interval (always counted)
};

// The interval of one outcome (x1, x2).
struct Interval {
  int x1 = 0, x2 = 0;
  // False: no region accepts the outcome, directly or through its mirror;
  // the bounds are then NaN.
  bool accepted = false;
  double lower = 0, upper = 0;            // as the report gives them: rounded to 3 decimals
  double lower_grid = 0, upper_grid = 0;  // the unrounded grid deltas behind them
};

struct Result {
  int n1 = 0, n2 = 0;
  double alpha = 0;
  Method method = Method::classic;
  // Every outcome in scan order, x1 ascending, then x2: index x1 * (n2 + 1) + x2.
  std::vector<Interval> intervals;
  Shortfall shortfall;

  // Throws std::out_of_range outside 0 <= x1 <= n1, 0 <= x2 <= n2.
  const Interval& at(int x1, int x2) const;
};

// A design that cannot be computed: the message is one line, without the
// program's name.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The computation was stopped through Options::cancel.
class Cancelled : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Checks n1 >= 0, n2 >= 0, 0 < alpha < 1 with 1 - alpha < 1, that the
// outcomes can be numbered and that the design fits Options::memory_limit,
// then computes. Throws Error on a bad design (and when memory runs out),
// Cancelled on cancellation.
Result compute_intervals(int n1, int n2, double alpha, const Options& options = {});

// The report's bytes as the dialogue writes "abcd1.txt": the header
// "s1 s2 lci upci", then one line per accepted outcome in scan order, x1,
// x2 and the rounded bounds, tab-separated, every line ended by CR LF.
std::string report_text(const Result& result);

// The library's version, e.g. "1.1.0".
const char* version();

}  // namespace diffci

#endif  // DIFFCI_DIFFCI_H_
