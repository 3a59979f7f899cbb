import math
import os
import signal
import sys
import threading

import numpy as np
import pytest

import diffci


def test_interval_reads_the_table():
    table = diffci.intervals(5, 4, 0.1)
    for i in (0, 7, 17, 29):
        x1, x2 = int(table.x1[i]), int(table.x2[i])
        assert diffci.interval(x1, 5, x2, 4, 0.1) == (table.lower[i], table.upper[i])
        assert table.at(x1, x2) == (table.lower[i], table.upper[i])
    # NumPy integers serve as well as Python's.
    assert diffci.interval(np.int64(2), np.int32(5), np.uint8(3), 4, np.float64(0.1)) == table.at(2, 3)


def test_the_intervals_are_mirror_images():
    t = diffci.intervals(6, 9, 0.05)
    mirror = (6 - t.x1) * 10 + (9 - t.x2)
    np.testing.assert_array_equal(t.lower, -t.upper[mirror])
    np.testing.assert_array_equal(t.upper, -t.lower[mirror])


def test_a_design_is_computed_once_and_kept():
    diffci.clear_cache()
    calls = []
    first = diffci.intervals(8, 5, 0.05, progress=lambda done, total: calls.append(done))
    assert calls, "a computation reports its progress at least once"
    calls.clear()
    assert diffci.intervals(8, 5, 0.05, progress=lambda done, total: calls.append(done)) is first
    assert diffci.interval(1, 8, 2, 5, 0.05, progress=lambda done, total: calls.append(done)) == first.at(1, 2)
    assert calls == []
    with pytest.raises(ValueError, match="read-only"):
        first.lower[0] = 0.5
    assert diffci.intervals(8, 5, 0.1) is not first
    assert diffci.clear_cache() == 2
    first = diffci.intervals(8, 5, 0.05)
    # The 16 designs used last are kept: a 17th pushes out the one used
    # least recently, and no other.
    kept = [diffci.intervals(n, 0, 0.05) for n in range(15)]
    assert diffci.intervals(8, 5, 0.05) is first
    assert diffci.intervals(15, 0, 0.05) is not None
    assert diffci.intervals(0, 0, 0.05) is not kept[0]
    assert diffci.intervals(8, 5, 0.05) is first
    assert diffci.intervals(2, 0, 0.05) is kept[2]
    assert diffci.clear_cache() == 16


def test_the_cache_keeps_the_classic_and_the_certified_tables_apart():
    diffci.clear_cache()
    classic = diffci.intervals(6, 4, 0.05)
    certified = diffci.intervals(6, 4, 0.05, method="certified")
    assert (classic.method, certified.method) == ("classic", "certified")
    assert classic.lower.tobytes() != certified.lower.tobytes()
    assert diffci.intervals(6, 4, 0.05, "classic") is classic
    assert diffci.intervals(6, 4, 0.05, "certified") is certified
    assert diffci.interval(2, 6, 1, 4, 0.05, method="certified") == certified.at(2, 1)
    assert diffci.interval(2, 6, 1, 4, 0.05) == classic.at(2, 1)
    assert repr(classic) == "<diffci.Intervals 6 x 4, alpha 0.05: 35 outcomes, 35 with an interval>"
    assert repr(certified) == "<diffci.Intervals 6 x 4, alpha 0.05, certified: 35 outcomes, 35 with an interval>"
    assert diffci.clear_cache() == 2
    # A certified table computed first is not taken for the classic one.
    again = diffci.intervals(6, 4, 0.05, method="certified")
    assert again.lower.tobytes() == certified.lower.tobytes()
    assert diffci.intervals(6, 4, 0.05).lower.tobytes() == classic.lower.tobytes()
    assert diffci.clear_cache() == 2


def test_the_result_does_not_depend_on_threads():
    diffci.clear_cache()
    one = diffci.intervals(12, 9, 0.05, threads=1)
    diffci.clear_cache()
    three = diffci.intervals(12, 9, 0.05, threads=3)
    for name in ("x1", "x2", "lower", "upper", "accepted"):
        assert getattr(one, name).tobytes() == getattr(three, name).tobytes()
    one = diffci.intervals(6, 4, 0.05, "certified", threads=1)
    diffci.clear_cache()
    three = diffci.intervals(6, 4, 0.05, "certified", threads=3)
    assert (one.lower.tobytes(), one.upper.tobytes()) == (three.lower.tobytes(), three.upper.tobytes())


def test_computations_in_several_python_threads_agree():
    diffci.clear_cache()
    expected = diffci.intervals(20, 15, 0.05, threads=1)
    results = [None] * 4

    def work(i):
        results[i] = diffci._diffci.compute(20, 15, 0.05, 1, None)

    workers = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    for columns in results:
        assert columns["lower"].tobytes() == expected.lower.tobytes()
        assert columns["upper"].tobytes() == expected.upper.tobytes()


@pytest.mark.skipif(sys.platform == "win32", reason="sends SIGINT to itself")
def test_ctrl_c_stops_the_computation():
    diffci.clear_cache()
    calls = []

    def progress(done, total):
        calls.append(done)
        if len(calls) == 1:
            # Ctrl-C: the signal that Python's handler turns into KeyboardInterrupt,
            # seen by the next poll of the computation at the latest.
            os.kill(os.getpid(), signal.SIGINT)

    # Python turns SIGINT into KeyboardInterrupt unless it started with the
    # signal ignored (as a background job does): make sure of the handler.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        with pytest.raises(KeyboardInterrupt):
            diffci.intervals(40, 40, 0.05, threads=1, progress=progress)
    finally:
        signal.signal(signal.SIGINT, previous)
    assert len(calls) == 1
    assert diffci.clear_cache() == 0


def test_an_exception_in_progress_stops_the_computation_and_propagates():
    calls = []

    def progress(done, total):
        calls.append((done, total))
        raise RuntimeError("stop here")

    with pytest.raises(RuntimeError, match="stop here"):
        diffci.intervals(30, 30, 0.05, threads=1, progress=progress)
    assert calls == [(0, 1000)]


def test_to_pandas():
    pandas = pytest.importorskip("pandas")
    t = diffci.intervals(3, 3, 0.1)
    frame = t.to_pandas()
    assert isinstance(frame, pandas.DataFrame)
    assert list(frame.columns) == ["x1", "x2", "lower", "upper"]
    assert frame["lower"].to_numpy().tobytes() == t.lower.tobytes()


def test_version():
    assert diffci.version() == diffci.__version__
    assert len(diffci.version().split(".")) == 3


# Arguments that cannot serve.

@pytest.mark.parametrize("call, error, message", [
    (lambda: diffci.intervals(2.5, 3), TypeError, "n1 must be an integer, not float"),
    (lambda: diffci.intervals(3.0, 3), TypeError, "n1 must be an integer, not float"),
    (lambda: diffci.intervals("3", 3), TypeError, "n1 must be an integer, not str"),
    (lambda: diffci.intervals(None, 3), TypeError, "n1 must be an integer, not NoneType"),
    (lambda: diffci.intervals(True, 3), TypeError, "n1 must be an integer, not bool"),
    (lambda: diffci.intervals(3, -1), ValueError, "n2 must lie between 0 and 2147483647, not -1"),
    (lambda: diffci.intervals(2**31, 3), ValueError, "n1 must lie between 0 and 2147483647"),
    (lambda: diffci.intervals(3, 3, 0), ValueError, "alpha must lie strictly between 0 and 1, not 0.0"),
    (lambda: diffci.intervals(3, 3, 1), ValueError, "alpha must lie strictly between 0 and 1, not 1.0"),
    (lambda: diffci.intervals(3, 3, -0.05), ValueError, "alpha must lie strictly between 0 and 1"),
    (lambda: diffci.intervals(3, 3, float("nan")), ValueError, "alpha must lie strictly between 0 and 1, not nan"),
    (lambda: diffci.intervals(3, 3, float("inf")), ValueError, "alpha must lie strictly between 0 and 1"),
    (lambda: diffci.intervals(3, 3, "0.05"), TypeError, "alpha must be a real number, not str"),
    (lambda: diffci.intervals(3, 3, None), TypeError, "alpha must be a real number, not NoneType"),
    (lambda: diffci.intervals(3, 3, 1e-17), ValueError, "1 - alpha"),
    (lambda: diffci.intervals(3, 3, threads=-1), ValueError, "threads must lie between 0 and 1024, not -1"),
    (lambda: diffci.intervals(3, 3, threads=1025), ValueError, "threads must lie between 0 and 1024, not 1025"),
    (lambda: diffci.intervals(3, 3, threads=1.5), TypeError, "threads must be an integer"),
    (lambda: diffci.intervals(3, 3, progress=5), TypeError, "progress must be callable"),
    (lambda: diffci.intervals(2**31 - 1, 2**31 - 1), ValueError, "more than this program can number"),
    (lambda: diffci.interval(4, 3, 0, 3), ValueError, "x1 must lie between 0 and n1 = 3, not 4"),
    (lambda: diffci.interval(0, 3, 5, 3), ValueError, "x2 must lie between 0 and n2 = 3, not 5"),
    (lambda: diffci.interval(-1, 3, 0, 3), ValueError, "x1 must lie between 0 and n1 = 3, not -1"),
    (lambda: diffci.interval(1.5, 3, 0, 3), TypeError, "x1 must be an integer, not float"),
    (lambda: diffci.interval(1, 3, 1, 3, alpha=2), ValueError, "alpha must lie strictly between 0 and 1, not 2.0"),
    (lambda: diffci.intervals(3, 3, 0.1).at(0, 4), ValueError, "x2 must lie between 0 and n2 = 3, not 4"),
    (lambda: diffci.intervals(3, 3, method="exact"), ValueError, 'method must be "classic" or "certified", not \'exact\''),
    (lambda: diffci.intervals(3, 3, method="Certified"), ValueError, "not 'Certified'"),
    (lambda: diffci.intervals(3, 3, method=""), ValueError, 'method must be "classic" or "certified"'),
    (lambda: diffci.intervals(3, 3, 0.05, 1), TypeError, "method must be a string, \"classic\" or \"certified\", not int"),
    (lambda: diffci.intervals(3, 3, method=None), TypeError, "method must be a string"),
    (lambda: diffci.intervals(3, 3, method=b"classic"), TypeError, "method must be a string"),
    (lambda: diffci.interval(1, 3, 1, 3, method="cert"), ValueError, "not 'cert'"),
    (lambda: diffci.interval(1, 3, 1, 3, method=["certified"]), TypeError, "not list"),
    (lambda: diffci._diffci.compute(3, 3, 0.05, 1, None, "exact"), ValueError, 'not "exact"'),
])
def test_bad_arguments(call, error, message):
    with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)").replace(".", r"\.")):
        call()


def test_an_outcome_without_an_interval_has_nan_bounds():
    t = diffci.intervals(4, 4, 0.9)
    none = np.flatnonzero(~t.accepted)
    assert len(none) > 0
    lower, upper = diffci.interval(int(t.x1[none[0]]), 4, int(t.x2[none[0]]), 4, 0.9)
    assert math.isnan(lower) and math.isnan(upper)
    assert np.array_equal(np.flatnonzero(np.isnan(t.upper)), none)
