"""The package reads the same results as the program: whole tables compared
with the program's csv, bit for bit after parsing."""

import math
import struct

import numpy as np
import pytest

import diffci

# Some outcomes of (4, 4, "0.9") have no interval.
DESIGNS = [(3, 3, "0.1", "classic"), (10, 12, "0.05", "classic"), (7, 1, "0.2", "classic"),
           (0, 4, "0.05", "classic"), (6, 0, "0.01", "classic"), (4, 4, "0.9", "classic"),
           (6, 4, "0.05", "certified"), (3, 3, "0.05", "certified"), (0, 4, "0.05", "certified"),
           (4, 4, "0.9", "certified")]


def bits(value):
    return struct.pack("<d", value)


@pytest.mark.parametrize("n1, n2, alpha, method", DESIGNS)
def test_table_is_the_programs_csv(program_table, n1, n2, alpha, method):
    header, rows = program_table(n1, n2, alpha, method)
    assert header == ["s1", "s2", "lci", "upci"]
    got = diffci.intervals(n1, n2, float(alpha), method=method)
    assert (got.n1, got.n2, got.alpha, got.method) == (n1, n2, float(alpha), method)
    assert len(got) == (n1 + 1) * (n2 + 1)
    np.testing.assert_array_equal(got.x1, np.repeat(np.arange(n1 + 1), n2 + 1))
    np.testing.assert_array_equal(got.x2, np.tile(np.arange(n2 + 1), n1 + 1))
    # The program lists the accepted outcomes; the others have no interval.
    assert np.array_equal(np.isnan(got.lower), ~got.accepted)
    assert np.array_equal(np.isnan(got.upper), ~got.accepted)
    listed = [(int(a), int(b), bits(lo), bits(up))
              for a, b, lo, up, ok in zip(got.x1, got.x2, got.lower, got.upper, got.accepted) if ok]
    assert listed == [(a, b, bits(lo), bits(up)) for a, b, lo, up in rows]


@pytest.mark.parametrize("n1, n2, alpha, method", [(10, 12, "0.05", "classic"), (6, 4, "0.05", "certified"),
                                                    (4, 4, "0.9", "certified")])
def test_interval_is_the_outcomes_row(program_table, n1, n2, alpha, method):
    _, rows = program_table(n1, n2, alpha, method)
    for x1, x2, lower, upper in rows:
        got = diffci.interval(x1, n1, x2, n2, float(alpha), method)
        assert isinstance(got, tuple) and all(type(v) is float for v in got)
        assert (bits(got[0]), bits(got[1])) == (bits(lower), bits(upper))
    listed = {(x1, x2) for x1, x2, _, _ in rows}
    for x1 in range(n1 + 1):
        for x2 in range(n2 + 1):
            if (x1, x2) not in listed:
                assert all(math.isnan(v) for v in diffci.interval(x1, n1, x2, n2, float(alpha), method=method))
