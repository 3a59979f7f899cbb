"""Exact confidence intervals for delta = p1 - p2 of two binomial samples.

For two independent binomial samples of sizes n1 and n2, diffci computes an
exact confidence interval for the difference delta = p1 - p2 of their success
probabilities, for every outcome (x1, x2) the experiment can have: for each
of 1000 values of delta an acceptance region is built whose probability is at
least 1 - alpha, and the interval of an outcome runs from the smallest to the
largest delta whose region accepts it. The values are those of the diffci
program's report.

Two methods build the regions. "classic", the default, keeps 1 - alpha at the
nuisance grid points of each grid delta only; between them the coverage can
fall below the level, and in large designs some outcomes get no interval.
"certified" makes each region keep 1 - alpha (to 1e-9) for every true
(p1, p2) of the band of deltas it stands for, and reports the bands' outer
edges; it is slower (about 0.4 s for 20 x 20, 4 s for 100 x 100 on two
cores).

    import diffci
    diffci.interval(3, 10, 7, 12, alpha=0.05)   # (lower, upper)
    table = diffci.intervals(10, 12, alpha=0.05)
    table.lower, table.upper                     # NumPy arrays
    diffci.intervals(10, 12, 0.05, method="certified")
"""

import collections
import math
import numbers
import operator
import threading

import numpy as np

from . import _diffci

__all__ = ["Intervals", "intervals", "interval", "clear_cache", "version"]
__version__ = _diffci.version()

_INT_MAX = 2**31 - 1
# The most threads a computation takes, as the programs allow (0: one per
# hardware thread).
_MAX_THREADS = 1024
# How the regions are built: the first is the default.
_METHODS = ("classic", "certified")


class Intervals:
    """Every outcome's interval of one design, as NumPy arrays.

    One entry per outcome, (n1 + 1) * (n2 + 1) in all, in ascending order of
    x1 and then x2, so outcome (x1, x2) is entry x1 * (n2 + 1) + x2:

    - x1, x2: the outcome (int64);
    - lower, upper: its interval's bounds, rounded to 3 decimals as in the
      report; NaN for an outcome that no region accepts;
    - accepted: False for those outcomes.

    n1, n2, alpha and method ("classic" or "certified") name the design and
    how its regions were built. The arrays are read-only: results are kept
    and shared between calls (see clear_cache); copy one to change it.
    """

    __slots__ = ("n1", "n2", "alpha", "method", "x1", "x2", "lower", "upper", "accepted")

    def __init__(self, n1, n2, alpha, columns, method="classic"):
        self.n1 = n1
        self.n2 = n2
        self.alpha = alpha
        self.method = method
        for name in ("x1", "x2", "lower", "upper", "accepted"):
            column = columns[name]
            column.flags.writeable = False
            setattr(self, name, column)

    def __len__(self):
        return len(self.x1)

    def __repr__(self):
        method = "" if self.method == "classic" else ", " + self.method
        return "<diffci.Intervals %d x %d, alpha %r%s: %d outcomes, %d with an interval>" % (
            self.n1, self.n2, self.alpha, method, len(self), int(self.accepted.sum()))

    def at(self, x1, x2):
        """The (lower, upper) bounds of outcome (x1, x2)."""
        x1 = _whole(x1, "x1", self.n1, "n1")
        x2 = _whole(x2, "x2", self.n2, "n2")
        i = x1 * (self.n2 + 1) + x2
        return (float(self.lower[i]), float(self.upper[i]))

    def to_pandas(self):
        """A pandas DataFrame with the columns x1, x2, lower and upper."""
        try:
            import pandas
        except ImportError as e:
            raise ImportError("Intervals.to_pandas() needs pandas, which is not installed") from e
        return pandas.DataFrame({"x1": self.x1.copy(), "x2": self.x2.copy(),
                                 "lower": self.lower.copy(), "upper": self.upper.copy()})


def _whole(value, name, upper=_INT_MAX, upper_name=None):
    if isinstance(value, (bool, np.bool_)):
        raise TypeError("%s must be an integer, not bool" % name)
    try:
        value = operator.index(value)
    except TypeError:
        raise TypeError("%s must be an integer, not %s" % (name, type(value).__name__)) from None
    if value < 0 or value > upper:
        limit = "%s = %d" % (upper_name, upper) if upper_name else "%d" % upper
        raise ValueError("%s must lie between 0 and %s, not %d" % (name, limit, value))
    return value


def _alpha(alpha):
    if isinstance(alpha, (bool, np.bool_)) or not isinstance(alpha, numbers.Real):
        raise TypeError("alpha must be a real number, not %s" % type(alpha).__name__)
    alpha = float(alpha)
    if math.isnan(alpha) or not 0.0 < alpha < 1.0:
        raise ValueError("alpha must lie strictly between 0 and 1, not %r" % alpha)
    return alpha


def _method(method):
    if not isinstance(method, str):
        raise TypeError('method must be a string, "classic" or "certified", not %s' % type(method).__name__)
    if method not in _METHODS:
        raise ValueError('method must be "classic" or "certified", not %r' % method)
    return str(method)


def _progress(progress):
    if progress is not None and not callable(progress):
        raise TypeError("progress must be callable as progress(done, total), not %s" % type(progress).__name__)
    return progress


# Designs computed in this process, the most recently used last.
_CACHE_SIZE = 16
_cache = collections.OrderedDict()
_cache_lock = threading.Lock()


def _design(n1, n2, alpha, method, threads, progress):
    key = (n1, n2, alpha, method)
    with _cache_lock:
        result = _cache.get(key)
        if result is not None:
            _cache.move_to_end(key)
            return result
    # Computed outside the lock, with the GIL released: other threads go on.
    result = Intervals(n1, n2, alpha, _diffci.compute(n1, n2, alpha, threads, progress, method), method)
    with _cache_lock:
        _cache[key] = result
        _cache.move_to_end(key)
        while len(_cache) > _CACHE_SIZE:
            _cache.popitem(last=False)
    return result


def intervals(n1, n2, alpha=0.05, method="classic", *, threads=0, progress=None):
    """Every outcome's exact interval for p1 - p2 of the design (n1, n2).

    n1, n2: the sample sizes, integers >= 0. alpha: the error rate, strictly
    between 0 and 1 (the level is 1 - alpha). method: how the regions are
    built, "classic" (the default) or "certified" (the level kept for every
    true (p1, p2); slower). threads: threads of the computation, 0 for every
    hardware thread (the result does not depend on it; at most 1024).
    progress: None, or a callable progress(done, total) called now and then
    with the deltas done. Returns an Intervals object.

    The results of the last 16 designs (n1, n2, alpha and method) are kept:
    asking again, here or through interval(), costs nothing (and reports no
    progress). Ctrl-C stops a long computation with KeyboardInterrupt; so
    does an exception raised by progress, which then propagates. Bad
    arguments raise TypeError or ValueError.
    """
    n1 = _whole(n1, "n1")
    n2 = _whole(n2, "n2")
    alpha = _alpha(alpha)
    method = _method(method)
    threads = _whole(threads, "threads", _MAX_THREADS)
    return _design(n1, n2, alpha, method, threads, _progress(progress))


def interval(x1, n1, x2, n2, alpha=0.05, method="classic", *, threads=0, progress=None):
    """The exact interval (lower, upper) for p1 - p2 of outcome (x1, x2).

    0 <= x1 <= n1 and 0 <= x2 <= n2; the other arguments as for intervals().
    The bounds are NaN when no region accepts the outcome. The whole design
    is computed once and kept, so further outcomes of it cost nothing.
    """
    n1 = _whole(n1, "n1")
    n2 = _whole(n2, "n2")
    x1 = _whole(x1, "x1", n1, "n1")
    x2 = _whole(x2, "x2", n2, "n2")
    alpha = _alpha(alpha)
    method = _method(method)
    threads = _whole(threads, "threads", _MAX_THREADS)
    return _design(n1, n2, alpha, method, threads, _progress(progress)).at(x1, x2)


def clear_cache():
    """Forget the designs kept in memory; returns how many there were."""
    with _cache_lock:
        count = len(_cache)
        _cache.clear()
    return count


def version():
    """The library's version, e.g. "1.1.0"."""
    return _diffci.version()
