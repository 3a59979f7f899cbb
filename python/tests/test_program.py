"""The package reads the same results as the program: whole tables compared
with the program's csv, bit for bit after parsing."""

import math
import struct

import numpy as np
import pytest

import diffci

# Some outcomes of the last have no interval.
DESIGNS = [(3, 3, "0.1"), (10, 12, "0.05"), (7, 1, "0.2"), (0, 4, "0.05"), (6, 0, "0.01"), (4, 4, "0.9")]


def bits(value):
    return struct.pack("<d", value)


@pytest.mark.parametrize("n1, n2, alpha", DESIGNS)
def test_table_is_the_programs_csv(program_table, n1, n2, alpha):
    header, rows = program_table(n1, n2, alpha)
    assert header == ["s1", "s2", "lci", "upci"]
    got = diffci.intervals(n1, n2, float(alpha))
    assert (got.n1, got.n2, got.alpha) == (n1, n2, float(alpha))
    assert len(got) == (n1 + 1) * (n2 + 1)
    np.testing.assert_array_equal(got.x1, np.repeat(np.arange(n1 + 1), n2 + 1))
    np.testing.assert_array_equal(got.x2, np.tile(np.arange(n2 + 1), n1 + 1))
    # The program lists the accepted outcomes; the others have no interval.
    assert np.array_equal(np.isnan(got.lower), ~got.accepted)
    assert np.array_equal(np.isnan(got.upper), ~got.accepted)
    listed = [(int(a), int(b), bits(lo), bits(up))
              for a, b, lo, up, ok in zip(got.x1, got.x2, got.lower, got.upper, got.accepted) if ok]
    assert listed == [(a, b, bits(lo), bits(up)) for a, b, lo, up in rows]


def test_interval_is_the_outcomes_row(program_table):
    _, rows = program_table(10, 12, "0.05")
    for x1, x2, lower, upper in rows:
        got = diffci.interval(x1, 10, x2, 12, alpha=0.05)
        assert isinstance(got, tuple) and all(type(v) is float for v in got)
        assert (bits(got[0]), bits(got[1])) == (bits(lower), bits(upper))
    listed = {(x1, x2) for x1, x2, _, _ in rows}
    for x1 in range(11):
        for x2 in range(13):
            if (x1, x2) not in listed:
                assert all(math.isnan(v) for v in diffci.interval(x1, 10, x2, 12, alpha=0.05))
