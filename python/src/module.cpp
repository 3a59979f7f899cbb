// The Python face of the library: one call computes every outcome's
// interval of a design and returns NumPy columns; diffci/__init__.py checks
// the arguments and builds the result object around them.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "diffci/diffci.h"
#include "platform/memory.h"

namespace py = pybind11;

namespace {

// Every outcome of the design (n1, n2) at level 1 - alpha, built by `method`
// ("classic" or "certified"), in scan order: x1 ascending, then x2; the
// bounds of an outcome that no region accepts are NaN. The GIL is released while the regions are built and taken back
// only in the progress callback, which the library calls now and then from
// this thread (its workers never touch Python). There a pending signal
// (Ctrl-C) or an exception from `progress` sets the cancel flag; the
// exception is kept and raised once the computation has stopped.
py::dict compute(int n1, int n2, double alpha, int threads, py::object progress, const std::string& method) {
  diffci::Options options;
  if (!diffci::method_from_name(method, &options.method)) {
    throw py::value_error("method must be \"classic\" or \"certified\", not \"" + method + "\"");
  }
  std::atomic<bool> cancel{false};
  std::unique_ptr<py::error_already_set> failure;

  options.threads = threads;
  // The classic run's measurement along each delta line costs about a tenth
  // of the run, and nothing here reads it.
  options.measure_shortfall = false;
  options.memory_limit = diffci::platform::physical_memory();
  options.cancel = &cancel;
  options.progress = [&](int done, int total) {
    if (cancel.load()) return;
    py::gil_scoped_acquire gil;
    try {
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      if (!progress.is_none()) progress(done, total);
    } catch (py::error_already_set& e) {
      failure.reset(new py::error_already_set(std::move(e)));
      cancel.store(true);
    }
  };

  diffci::Result result;
  std::string error;
  bool cancelled = false;
  {
    py::gil_scoped_release release;
    try {
      result = diffci::compute_intervals(n1, n2, alpha, options);
    } catch (const diffci::Cancelled&) {
      cancelled = true;
    } catch (const diffci::Error& e) {
      error = e.what();
    }
  }
  // A signal or an exception that came with the last poll wins over a
  // finished result too: the caller asked to stop.
  if (failure) {
    failure->restore();
    failure.reset();
    throw py::error_already_set();
  }
  if (cancelled) {
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw py::error_already_set();
  }
  if (!error.empty()) throw py::value_error(error);

  const py::ssize_t count = static_cast<py::ssize_t>(result.intervals.size());
  py::array_t<std::int64_t> x1(count), x2(count);
  py::array_t<double> lower(count), upper(count);
  py::array_t<bool> accepted(count);
  auto x1_ = x1.mutable_unchecked<1>();
  auto x2_ = x2.mutable_unchecked<1>();
  auto lower_ = lower.mutable_unchecked<1>();
  auto upper_ = upper.mutable_unchecked<1>();
  auto accepted_ = accepted.mutable_unchecked<1>();
  for (py::ssize_t i = 0; i < count; ++i) {
    const diffci::Interval& interval = result.intervals[static_cast<std::size_t>(i)];
    x1_(i) = interval.x1;
    x2_(i) = interval.x2;
    accepted_(i) = interval.accepted;
    lower_(i) = interval.lower;  // NaN where no region accepts the outcome
    upper_(i) = interval.upper;
  }
  py::dict columns;
  columns["x1"] = x1;
  columns["x2"] = x2;
  columns["lower"] = lower;
  columns["upper"] = upper;
  columns["accepted"] = accepted;
  return columns;
}

}  // namespace

PYBIND11_MODULE(_diffci, m) {
  m.doc() = "The diffci library: exact confidence intervals for p1 - p2 of two binomial samples.";
  m.def("compute", &compute, py::arg("n1"), py::arg("n2"), py::arg("alpha"), py::arg("threads"),
        py::arg("progress"), py::arg("method") = "classic",
        "Every outcome's interval of the design (n1, n2) at level 1 - alpha, built by method\n"
        "(\"classic\" or \"certified\"), as NumPy columns.");
  m.def("version", &diffci::version, "The library's version, e.g. \"1.1.0\".");
}
