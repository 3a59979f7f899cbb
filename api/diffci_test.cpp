// The public entry points: the intervals of compute_intervals against the
// straightforward construction, outcome by outcome and bit for bit; the
// report's bytes against the kept files; refusals, progress and cancellation.

#include "diffci/diffci.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "containers/link1.h"
#include "diffci/version.h"
#include "kernel/rounding.h"
#include "region/reference/reference_construction.h"

namespace diffci {

namespace {

// Binary mode keeps the line ends as they are in the file. A file that can't be opened gives an
// empty string, so callers must check for that before they compare.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// For every outcome, the smallest and largest key among the deltas whose
// reference region holds it and the negated deltas whose region holds its
// mirror, compared with the interval the library returns.
TEST(PublicApiTest, IntervalsMatchTheStraightforwardConstruction) {
  struct Design {
    int n1, n2;
    double alpha;
  };
  // The 0 x 0 design has the single outcome (0, 0). The unequal arms of 4 x 7 and 9 x 5 would show
  // up a swap of n1 and n2.
  for (const Design& d : std::vector<Design>{{0, 0, 0.05}, {4, 7, 0.1}, {9, 5, 0.05}, {8, 8, 0.01}}) {
    SCOPED_TRACE(std::to_string(d.n1) + " x " + std::to_string(d.n2));
    std::vector<PointList> lists;
    std::vector<double> deltas;
    reference_regions(d.n1, d.n2, d.alpha, 3, &lists, &deltas);
    diffci::Options options;
    options.threads = 3;
    const diffci::Result result = diffci::compute_intervals(d.n1, d.n2, d.alpha, options);
    // 4 x 7 has 5 * 8 = 40 outcomes. The loops below index the vector directly, so a wrong size
    // has to end the test here.
    ASSERT_EQ(result.intervals.size(), static_cast<std::size_t>((d.n1 + 1) * (d.n2 + 1)));
    EXPECT_EQ(result.n1, d.n1);
    EXPECT_EQ(result.n2, d.n2);
    EXPECT_EQ(result.alpha, d.alpha);
    EXPECT_EQ(result.method, diffci::Method::classic);
    for (int x1 = 0; x1 <= d.n1; ++x1) {
      for (int x2 = 0; x2 <= d.n2; ++x2) {
        bool any = false;
        double lo = 0, hi = 0;
        // Widens [lo, hi] to take in the key. The first key replaces both starting zeros; without
        // `any`, the keys 0.2 and 0.3 would leave lo at 0.
        auto take = [&](double key) {
          if (!any || key < lo) lo = key;
          if (!any || key > hi) hi = key;
          any = true;
        };
        for (std::size_t k = 0; k < lists.size(); ++k) {
          if (lists[k].contains(x1, x2)) take(deltas[k]);
          // Mirroring both counts negates the observed difference: in 4 x 7, (1, 2) gives 1/4 -
          // 2/7 and its mirror (3, 5) gives 3/4 - 5/7, the same size with the other sign. A region
          // that holds the mirror at delta therefore speaks for this outcome at -delta.
          if (lists[k].contains(d.n1 - x1, d.n2 - x2)) take(-deltas[k]);
        }
        const diffci::Interval& got = result.at(x1, x2);
        // Comparing addresses shows that at() refers to the stored element and that rows run along
        // x2: in 4 x 7, (1, 2) is element 1 * 8 + 2 = 10.
        EXPECT_EQ(&got, &result.intervals[x1 * (d.n2 + 1) + x2]);
        EXPECT_EQ(got.x1, x1);
        EXPECT_EQ(got.x2, x2);
        ASSERT_EQ(got.accepted, any) << x1 << ", " << x2;
        if (!any) {
          // NaN equals nothing, itself included, so the bounds of an outcome without an interval
          // are tested with isnan and skip the equalities below.
          EXPECT_TRUE(std::isnan(got.lower) && std::isnan(got.upper));
          continue;
        }
        // The grid bounds are the extreme keys themselves, while lower and upper are those keys
        // rounded to three decimals. Both are compared without a tolerance.
        EXPECT_EQ(got.lower_grid, lo) << x1 << ", " << x2;
        EXPECT_EQ(got.upper_grid, hi) << x1 << ", " << x2;
        EXPECT_EQ(got.lower, round_decimals(lo, 3)) << x1 << ", " << x2;
        EXPECT_EQ(got.upper, round_decimals(hi, 3)) << x1 << ", " << x2;
      }
    }
  }
}

TEST(PublicApiTest, ReportTextMatchesTheKeptReportsOnAnyThreadCount) {
  struct Kept {
    int n1, n2;
    double alpha;
    const char* file;
  };
  // In 0 x 4 the first arm is empty, which leaves one row of five outcomes.
  for (const Kept& k : std::vector<Kept>{{3, 3, 0.1, "report_3_3_0.1.txt"},
                                         {10, 12, 0.05, "report_10_12_0.05.txt"},
                                         {0, 4, 0.05, "report_0_4_0.05.txt"}}) {
    const std::string want = read_bytes(std::string(DIFFCI_TEST_DATA) + "/" + k.file);
    // Stops on an unreadable file, which would otherwise look like a wrong report.
    ASSERT_FALSE(want.empty()) << k.file;
    // Both thread counts are held against the same kept bytes, so a result that depends on how the
    // work is shared out fails.
    for (int threads : {1, 4}) {
      diffci::Options options;
      options.threads = threads;
      EXPECT_EQ(diffci::report_text(diffci::compute_intervals(k.n1, k.n2, k.alpha, options)), want)
          << k.file << ", " << threads << " threads";
    }
  }
}

// The certified method through the public face: the intervals of the
// region construction's own report (band edges, whole thousandths), every
// outcome with one that holds its observed difference, the same on any
// thread count, and no shortfall measured; the classic run of a design that
// falls short says how far.
TEST(PublicApiTest, CertifiedIntervalsAndTheClassicShortfall) {
  diffci::Options options;
  options.method = diffci::Method::certified;
  options.threads = 1;
  const diffci::Result one = diffci::compute_intervals(8, 5, 0.05, options);
  options.threads = 3;
  const diffci::Result three = diffci::compute_intervals(8, 5, 0.05, options);
  EXPECT_EQ(diffci::report_text(one), diffci::report_text(three));
  EXPECT_EQ(one.method, diffci::Method::certified);
  // The line check is requested for the classic method alone, so nothing is measured here even
  // though measure_shortfall was not turned off. The missing count is filled in for both methods
  // and stays meaningful.
  EXPECT_FALSE(one.shortfall.measured);
  EXPECT_EQ(one.shortfall.missing, 0);
  for (const diffci::Interval& i : one.intervals) {
    ASSERT_TRUE(i.accepted) << i.x1 << " " << i.x2;
    // For the outcome (4, 2) this is 4/8 - 2/5 = 0.1, which the interval must hold.
    const double observed = i.x1 / 8.0 - i.x2 / 5.0;
    EXPECT_LE(i.lower, observed) << i.x1 << " " << i.x2;
    EXPECT_GE(i.upper, observed) << i.x1 << " " << i.x2;
    // A bound between thousandths fails: 0.1234 becomes 123.4, which rounds to 123.
    EXPECT_EQ(i.lower * 1000.0, std::round(i.lower * 1000.0)) << i.lower;
    EXPECT_EQ(i.upper * 1000.0, std::round(i.upper * 1000.0)) << i.upper;
  }
  diffci::Options classic;
  classic.threads = 4;
  const diffci::Result small = diffci::compute_intervals(10, 12, 0.05, classic);
  ASSERT_TRUE(small.shortfall.measured);
  // The level asked for is 0.95; this small design may miss it by less than 0.005, so its lowest
  // probability must pass 0.945.
  EXPECT_GT(small.shortfall.lowest, 0.95 - 0.005);
  const diffci::Result large = diffci::compute_intervals(100, 100, 0.05, classic);
  ASSERT_TRUE(large.shortfall.measured);
  EXPECT_LT(large.shortfall.lowest, 0.5);
  // The reported point has to belong to the reported delta: p1 - p2 must come within 0.0006 of it,
  // since exact equality can't be expected of rounded values.
  EXPECT_NEAR(large.shortfall.p1 - large.shortfall.p2, large.shortfall.delta, 0.0006);
  // The same design was measured above, so the option alone makes the difference here.
  classic.measure_shortfall = false;
  EXPECT_FALSE(diffci::compute_intervals(10, 12, 0.05, classic).shortfall.measured);
}

// Past n = 1029 the binomial coefficients pass the largest double; the
// probabilities still come out right, so every outcome has an interval, the
// intervals are mirror symmetric, and (0, 0) of 1100 x 3 holds 0.
TEST(PublicApiTest, LargeSamplesGiveSoundIntervals) {
  // A tiny second arm keeps the lattice small while n1 is past the limit: 1100 x 3 has 1101 * 4 =
  // 4404 outcomes.
  for (const auto& design : std::vector<std::pair<int, int>>{{1100, 3}, {2000, 5}}) {
    const int n1 = design.first, n2 = design.second;
    const diffci::Result r = diffci::compute_intervals(n1, n2, 0.05);
    for (const diffci::Interval& i : r.intervals) {
      // An outcome without an interval has NaN bounds, which would fail the mirror comparisons
      // below for a misleading reason.
      ASSERT_TRUE(i.accepted) << n1 << " x " << n2 << ": " << i.x1 << " " << i.x2;
      const diffci::Interval& m = r.at(n1 - i.x1, n2 - i.x2);
      ASSERT_EQ(i.lower, -m.upper) << i.x1 << " " << i.x2;
      ASSERT_EQ(i.upper, -m.lower) << i.x1 << " " << i.x2;
    }
    EXPECT_EQ(r.shortfall.missing, 0);
  }
  // at() refers into the temporary Result, which dies at the end of this statement, so the
  // interval is copied and not bound to a reference.
  const diffci::Interval origin = diffci::compute_intervals(1100, 3, 0.05).at(0, 0);
  EXPECT_LT(origin.lower, 0.0);
  EXPECT_GT(origin.upper, 0.0);
}

// Each refused pair is one step past one edge. Without the check in at(), (0, 4) would compute
// index 0 * 4 + 4 = 4 and quietly return the interval of (1, 0).
TEST(PublicApiTest, OutcomesOutsideTheLatticeAreOutOfRange) {
  const diffci::Result result = diffci::compute_intervals(2, 3, 0.1);
  EXPECT_NO_THROW(result.at(2, 3));
  for (auto [x1, x2] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {3, 0}, {0, 4}}) {
    EXPECT_THROW(result.at(x1, x2), std::out_of_range) << x1 << ", " << x2;
  }
}

TEST(PublicApiTest, ProgressRisesToTheLastDeltaOnTheCallingThread) {
  diffci::Options options;
  options.threads = 2;
  // The callback appends without a lock, which is sound just as long as it runs on the calling
  // thread, as checked below.
  std::vector<std::pair<int, int>> calls;
  const std::thread::id caller = std::this_thread::get_id();
  bool other_thread = false;
  options.progress = [&](int done, int total) {
    calls.emplace_back(done, total);
    // Stays true once set, so a single call from another thread is enough to fail the test.
    other_thread = other_thread || std::this_thread::get_id() != caller;
  };
  diffci::compute_intervals(6, 5, 0.05, options);
  ASSERT_FALSE(calls.empty());
  EXPECT_FALSE(other_thread);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].second, 1000);
    if (i > 0) {
      // Equal neighbours are allowed: progress may repeat a count but must not fall back.
      EXPECT_LE(calls[i - 1].first, calls[i].first);
    }
  }
  EXPECT_EQ(calls.back().first, 1000);
}

TEST(PublicApiTest, CancellationStopsTheRun) {
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    // Raised before the start: no delta is built.
    std::atomic<bool> stop{true};
    diffci::Options options;
    options.threads = threads;
    options.cancel = &stop;
    EXPECT_THROW(diffci::compute_intervals(30, 30, 0.05, options), diffci::Cancelled);
    // Raised while the threads work, from the first progress report on.
    std::atomic<bool> later{false};
    // The options still point at `stop`, which is already true; without this switch the second run
    // would end before doing any work.
    options.cancel = &later;
    int last_done = -1;
    options.progress = [&](int done, int) {
      last_done = done;
      later = true;
    };
    EXPECT_THROW(diffci::compute_intervals(60, 60, 0.05, options), diffci::Cancelled);
    // Had the run gone on to its last delta, the final report would have been 1000. If no report
    // came, the starting -1 passes too.
    EXPECT_LT(last_done, 1000);
  }
  // Raised by another thread once the run has begun.
  std::atomic<bool> begun{false}, stop{false};
  diffci::Options options;
  options.threads = 2;
  options.cancel = &stop;
  options.progress = [&](int, int) { begun = true; };
  // Waits for the first progress report, so that the flag is raised during the run and not before
  // it.
  std::thread canceller([&] {
    while (!begun) std::this_thread::yield();
    stop = true;
  });
  // A failed EXPECT carries on to the join below. An early return would destroy a joinable
  // std::thread, which terminates the program.
  EXPECT_THROW(diffci::compute_intervals(60, 60, 0.05, options), diffci::Cancelled);
  begun = true;  // the canceller ends even if no progress was reported
  canceller.join();
}

TEST(PublicApiTest, BadDesignsAreRefusedWithAMessage) {
  struct Case {
    int n1, n2;
    double alpha;
    diffci::Method method;
    int threads;
    std::uint64_t memory;
    const char* message;
  };
  const double nan = std::nan("");
  // Checks run in the order alpha, sizes and memory, threads, so each case is valid up to the
  // fault it names. For 1000 x 1000 the cells alone take 1002001 * 504 bytes, about 482 MiB, well
  // past the limit of 100 MiB. A memory of 0 sets no limit.
  const std::vector<Case> cases = {
      {-1, 3, 0.05, diffci::Method::classic, 0, 0, "the sample sizes must not be negative"},
      {3, -2, 0.05, diffci::Method::classic, 0, 0, "the sample sizes must not be negative"},
      {3, 3, 0.0, diffci::Method::classic, 0, 0, "alpha must be a number strictly between 0 and 1, not 0"},
      {3, 3, 1.0, diffci::Method::classic, 0, 0, "alpha must be a number strictly between 0 and 1, not 1"},
      {3, 3, nan, diffci::Method::classic, 0, 0, "alpha must be a number strictly between 0 and 1, not nan"},
      {3, 3, 1e-17, diffci::Method::classic, 0, 0, "alpha is too small: 1 - alpha rounds to 1 in double precision"},
      {100000, 100000, 0.05, diffci::Method::classic, 0, 0,
       "the design 100000 x 100000 has 10000200001 outcomes, more than this program can number (at most "
       "2147483647), and would need about 4707 GiB of memory"},
      {1000, 1000, 0.05, diffci::Method::classic, 0, 100u << 20,
       "the design 1000 x 1000 needs about * MiB of memory, more than this process can have (100 MiB)"},
      {3, 3, 0.05, diffci::Method::classic, -1, 0, "the thread count must not be negative"},
  };
  for (const Case& c : cases) {
    diffci::Options options;
    options.method = c.method;
    options.threads = c.threads;
    options.memory_limit = c.memory;
    try {
      diffci::compute_intervals(c.n1, c.n2, c.alpha, options);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const diffci::Error& e) {
      // A '*' stands for the estimated need, which follows the tables' sizes.
      const std::string want = c.message, got = e.what();
      // With a star, the text before it must match, the text after it must end the message, and
      // what lies between must be one or more digits.
      const std::size_t star = want.find('*');
      if (star == std::string::npos) {
        EXPECT_EQ(got, want);
      } else {
        EXPECT_EQ(got.substr(0, star), want.substr(0, star)) << got;
        const std::string tail = want.substr(star + 1);
        // The size test comes first because the subtractions are unsigned and would wrap on a
        // short message. The tail begins with a space, so the first non-digit from the star on
        // must be where the tail starts.
        EXPECT_TRUE(got.size() > star + tail.size() && got.compare(got.size() - tail.size(), tail.size(), tail) == 0 &&
                    got.find_first_not_of("0123456789", star) == got.size() - tail.size())
            << got;
      }
    }
  }
}

TEST(PublicApiTest, VersionIsTheProjectVersion) {
  EXPECT_STREQ(diffci::version(), DIFFCI_VERSION);
  // Joins the three numeric parts with points, so a part changed without the full string, or the
  // reverse, is caught.
  EXPECT_EQ(std::to_string(DIFFCI_VERSION_MAJOR) + "." + std::to_string(DIFFCI_VERSION_MINOR) + "." +
                std::to_string(DIFFCI_VERSION_PATCH),
            DIFFCI_VERSION);
}

}  // namespace

// The methods' names both ways; any other name is refused and leaves the
// method as it was.
TEST(PublicApiTest, MethodNamesBothWays) {
  for (diffci::Method m : {diffci::Method::classic, diffci::Method::certified}) {
    // Starts from the other method, so a conversion that returns true without writing its result
    // fails.
    diffci::Method back = m == diffci::Method::classic ? diffci::Method::certified : diffci::Method::classic;
    EXPECT_TRUE(diffci::method_from_name(diffci::method_name(m), &back));
    EXPECT_EQ(back, m);
  }
  EXPECT_STREQ(diffci::method_name(diffci::Method::classic), "classic");
  EXPECT_STREQ(diffci::method_name(diffci::Method::certified), "certified");
  // Names must match exactly: neither a capital letter nor a trailing space is forgiven.
  for (const char* bad : {"", "Classic", "certified ", "exact"}) {
    diffci::Method m = diffci::Method::certified;
    EXPECT_FALSE(diffci::method_from_name(bad, &m)) << bad;
    EXPECT_EQ(m, diffci::Method::certified) << bad;
  }
}

}  // namespace diffci
