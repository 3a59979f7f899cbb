// The R face of the library: one call computes every outcome's interval of a
// design and returns the columns of the data frame that the R functions
// build and cache.

#include <Rcpp.h>

#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <string>

#include "diffci/diffci.h"
#include "platform/memory.h"

namespace {

void check_interrupt(void*) { R_CheckUserInterrupt(); }

// True when an interrupt (Ctrl-C) is pending. R_CheckUserInterrupt would
// jump over the C++ frames of the computation; inside R_ToplevelExec the
// jump ends at that call, which then returns FALSE.
bool interrupt_pending() { return R_ToplevelExec(check_interrupt, nullptr) == FALSE; }

// The method named by the R caller, which has matched it against the
// choices already; anything else is refused here too.
diffci::Method method_named(const std::string& name) {
  diffci::Method method = diffci::Method::classic;
  if (diffci::method_from_name(name, &method)) return method;
  Rcpp::stop("method must be \"classic\" or \"certified\", not \"" + name + "\"");
}

}  // namespace

// Every outcome of the design (n1, n2) at level 1 - alpha, built by
// `method` ("classic" or "certified"), in scan order: x1 ascending, then x2.
// The bounds of an outcome that no region accepts are NA. `progress`, when
// not NULL, is called as progress(done, total) with the deltas done; the
// arguments are checked by the R caller.
// [[Rcpp::export]]
Rcpp::List compute_table(int n1, int n2, double alpha, int threads, Rcpp::Nullable<Rcpp::Function> progress,
                         std::string method = "classic") {
  std::atomic<bool> cancel{false};
  bool interrupted = false;
  std::exception_ptr progress_failure;
  std::unique_ptr<Rcpp::Function> progress_function;
  if (progress.isNotNull()) progress_function.reset(new Rcpp::Function(progress.get()));

  diffci::Options options;
  options.method = method_named(method);
  options.threads = threads;
  // The classic run's measurement along each delta line costs about a tenth
  // of the run, and nothing here reads it.
  options.measure_shortfall = false;
  options.memory_limit = diffci::platform::physical_memory();
  options.cancel = &cancel;
  // Called on this thread only (the workers never call R): a pending
  // interrupt, or an error or interrupt in the R progress function, sets
  // the cancel flag and the computation stops after the deltas under way.
  // Nothing may be thrown through the library, so failures are kept here.
  options.progress = [&](int done, int total) {
    if (cancel.load()) return;
    if (interrupt_pending()) {
      interrupted = true;
      cancel.store(true);
      return;
    }
    if (!progress_function) return;
    try {
      (*progress_function)(done, total);
    } catch (...) {
      progress_failure = std::current_exception();
      cancel.store(true);
    }
  };

  diffci::Result result;
  try {
    result = diffci::compute_intervals(n1, n2, alpha, options);
  } catch (const diffci::Cancelled&) {
    if (progress_failure) std::rethrow_exception(progress_failure);
    throw Rcpp::internal::InterruptedException();
  } catch (const diffci::Error& e) {
    Rcpp::stop(e.what());
  }
  // An interrupt that came with the last poll, after the last delta.
  if (progress_failure) std::rethrow_exception(progress_failure);
  if (interrupted) throw Rcpp::internal::InterruptedException();

  const R_xlen_t count = static_cast<R_xlen_t>(result.intervals.size());
  Rcpp::IntegerVector x1(count), x2(count);
  Rcpp::NumericVector lower(count), upper(count);
  for (R_xlen_t i = 0; i < count; ++i) {
    const diffci::Interval& interval = result.intervals[static_cast<std::size_t>(i)];
    x1[i] = interval.x1;
    x2[i] = interval.x2;
    lower[i] = interval.accepted ? interval.lower : NA_REAL;
    upper[i] = interval.accepted ? interval.upper : NA_REAL;
  }
  return Rcpp::List::create(Rcpp::Named("x1") = x1, Rcpp::Named("x2") = x2,
                            Rcpp::Named("lower") = lower, Rcpp::Named("upper") = upper);
}

// The library's version, e.g. "1.1.0".
// [[Rcpp::export]]
std::string library_version() { return diffci::version(); }
