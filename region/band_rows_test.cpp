#include "region/band_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "kernel/factutil.h"

namespace diffci {

namespace {

constexpr std::int64_t Q = LATTICE_SCALE;

// The row of `kind` (0..2: b_{n - kind}; 3: the cumulative sums of b_n) as
// the kernel gives it, one row at a time.
std::vector<double> reference_row(int n, int kind, std::int64_t i) {
  const int m = kind < 3 ? n - kind : n;
  if (m < 0) return {};
  static int made_for = -1;
  static std::vector<ScaledDouble> chooses[3];
  if (made_for != n) {
    for (int drop = 0; drop < 3; ++drop) binomial_coefficients(n - drop, &chooses[drop]);
    made_for = n;
  }
  const std::vector<ScaledDouble>& choose = chooses[n - m];
  std::vector<double> row(static_cast<std::size_t>(m) + 1);
  binomial_row(m, lattice_p(i), choose.data(), row.data(), 1);
  if (kind < 3) return row;
  std::vector<double> cum(static_cast<std::size_t>(n) + 2, 0.0);
  double sum = 0.0;
  for (int x = 0; x <= n; ++x) {
    sum = sum + row[x];
    cum[x + 1] = sum;
  }
  return cum;
}

bool same_row(const double* got, const std::vector<double>& want) {
  return want.empty() || std::memcmp(got, want.data(), want.size() * sizeof(double)) == 0;
}

const double* ask(BandRows* rows, int kind, std::int64_t i) {
  if (kind == 3) return rows->cumulative(i);
  if (kind == 0) {
    int lo = 0, hi = -1;
    return rows->row_with_span(i, &lo, &hi);
  }
  return rows->row(kind, i);
}

// Every row asked for is the kernel's row bit for bit, on and off the
// regular lattice, in every order of kinds, through many rounds in which
// rows are forgotten in part (those of old rounds) and in whole (after a
// round of many points); a row stays where it was until forget_if_large.
TEST(BandRows, RowsAreTheKernelsThroughForgetting) {
  std::mt19937_64 random(3);
  for (int n : {0, 1, 2, 40, 150}) {
    BandRows rows(n);
    // Points met again and again, as the search's lines are, and new ones.
    std::vector<std::int64_t> regular;
    for (int j = 0; j < 400; ++j) regular.push_back(static_cast<std::int64_t>(random() % 16001) * DIRECT_STEP);
    int checked = 0;
    for (int round = 0; round < 200; ++round) {
      rows.next_round();
      struct Asked {
        const double* row;
        int kind;
        std::int64_t i;
      };
      std::vector<Asked> asked;
      // Now and then a round of many new points of the lattice, more than the
      // room holds.
      const int asks = round % 50 == 49 ? 8000 : 300;
      for (int j = 0; j < asks; ++j) {
        std::int64_t i;
        switch (asks > 300 ? 1 : random() % 4) {
          case 0: i = regular[random() % regular.size()]; break;
          case 1: i = static_cast<std::int64_t>(random() % 16001) * DIRECT_STEP; break;
          case 2: i = static_cast<std::int64_t>(random() % (Q + 1)); break;
          default: i = random() % 2 ? 0 : Q; break;
        }
        const int kind = static_cast<int>(random() % 4);
        asked.push_back(Asked{ask(&rows, kind, i), kind, i});
      }
      for (const Asked& a : asked) {
        EXPECT_TRUE(same_row(a.row, reference_row(n, a.kind, a.i))) << "n " << n << " kind " << a.kind << " at " << a.i;
        ++checked;
      }
      rows.forget_if_large();
    }
    EXPECT_EQ(checked, 196 * 300 + 4 * 8000);
  }
}

// The top of a cumulative row: every entry from it on is the last one, the
// entry before it is not.
TEST(BandRows, CumulativeTopIsWhereTheRowStopsRising) {
  std::mt19937_64 random(5);
  for (int n : {0, 1, 20, 300}) {
    BandRows rows(n);
    for (int j = 0; j < 200; ++j) {
      const std::int64_t i = j < 4 ? std::int64_t{j % 2} * Q + (j / 2) * DIRECT_STEP
                                   : static_cast<std::int64_t>(random() % (Q + 1));
      int top = -1;
      const double* cum = rows.cumulative_with_top(i, &top);
      ASSERT_GE(top, 0);
      ASSERT_LE(top, n + 1);
      EXPECT_EQ(cum, rows.cumulative(i));
      for (int x = top; x <= n + 1; ++x) EXPECT_EQ(cum[x], cum[n + 1]) << n << " at " << i << " entry " << x;
      if (top > 0) {
        EXPECT_NE(cum[top - 1], cum[n + 1]) << n << " at " << i;
      }
    }
  }
}

// The span of a row of drop 0: every entry outside it is below ROW_TINY,
// its ends are not.
TEST(BandRows, SpanLeavesOutOnlyTinyEntries) {
  for (int n : {0, 3, 100, 700}) {
    BandRows rows(n);
    for (std::int64_t i : {std::int64_t{0}, DIRECT_STEP, Q / 3, Q / 2, Q - 12345, Q}) {
      int lo = 0, hi = -1;
      const double* row = rows.row_with_span(i, &lo, &hi);
      ASSERT_LE(lo, hi) << n << " at " << i;
      EXPECT_GE(row[lo], ROW_TINY);
      EXPECT_GE(row[hi], ROW_TINY);
      for (int x = 0; x <= n; ++x)
        if (x < lo || x > hi) {
          EXPECT_LT(row[x], ROW_TINY) << n << " at " << i << " entry " << x;
        }
    }
  }
}

}  // namespace

}  // namespace diffci
