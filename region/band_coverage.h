#ifndef REGION_BAND_COVERAGE_H_
#define REGION_BAND_COVERAGE_H_

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "region/band_rows.h"

namespace diffci {

// The probability of one region at any lattice point (p1, p2), and bounds
// of it over boxes, for the search and the certificate of the certified
// method.
//
// With S(x1; p2) the probability under B(n2, p2) of the region's cells in
// row x1, the region's probability is
//   F(p1, p2) = sum over x1 of b_n1(x1; p1) S(x1; p2).
// Its second derivatives are sums of the lower binomial rows against
// differences of the region's indicator I; every index of I in the sums
// below lies on the lattice. From
//   d/dp b_n(x; p)     = n (b_{n-1}(x - 1; p) - b_{n-1}(x; p)),
//   d2/dp2 b_n(x; p)   = n (n - 1) (b_{n-2}(x - 2) - 2 b_{n-2}(x - 1) + b_{n-2}(x)),
// (b_m(k) = 0 for k outside 0..m) and summation by parts, for instance
//   sum_x S(x) (b(x - 2) - 2 b(x - 1) + b(x)) = sum_y b(y) (S(y) - 2 S(y + 1) + S(y + 2)):
//   F11 = n1 (n1 - 1) sum_{y = 0..n1-2, x2} b_{n1-2}(y; p1) b_n2(x2; p2) c11(y, x2),
//         c11 = I(y, x2) - 2 I(y + 1, x2) + I(y + 2, x2);
//   F22 = n2 (n2 - 1) sum_{x1, z = 0..n2-2} b_n1(x1; p1) b_{n2-2}(z; p2) c22(x1, z),
//         c22 = I(x1, z) - 2 I(x1, z + 1) + I(x1, z + 2);
//   F12 = n1 n2 sum_{y = 0..n1-1, z = 0..n2-1} b_{n1-1}(y; p1) b_{n2-1}(z; p2) c12(y, z),
//         c12 = I(y + 1, z + 1) - I(y + 1, z) - I(y, z + 1) + I(y, z).
// Every b is >= 0 on [0, 1], so dropping the terms with a negative
// coefficient and taking each b at its largest over the box bounds each
// derivative from above over the box. The coefficients are non-zero only
// along the region's edges, where the lists below hold them.
class BandCoverage {
 public:
  BandCoverage(int n1, int n2);
  int n1() const { return n1_; }
  int n2() const { return n2_; }

  // Takes the region (0.0 outside, anything else inside, as the
  // construction leaves it; c = x1 * (n2 + 1) + x2). Without `curvature`,
  // only `at` and `at_many` may be used until add_curvature_terms or the
  // next call.
  // Where row_lo and row_hi are given, every cell of row x1 outside
  // row_lo[x1] .. row_hi[x1] is outside the region, and only the spans are
  // read.
  void set_region(const std::vector<double>& region, bool curvature = true, const int* row_lo = nullptr,
                  const int* row_hi = nullptr);
  // The terms of the curvature bounds of the region last set, where
  // set_region was told not to make them; reads that region, which must
  // not have changed since.
  void add_curvature_terms();
  // Counts the calls of set_region: the values at every point stay the
  // same while it does.
  std::uint64_t region_serial() const { return region_serial_; }

  // F at (p1, p2) = (lattice_p(i1), lattice_p(i2)).
  double at(std::int64_t i1, std::int64_t i2);
  // out[j] = at(i1[j], i2[j]) for j = 0..count - 1, bit for bit, faster:
  // the sums of S over a row are made once for every point of one p2, and
  // the sums over x1 of several points run side by side.
  void at_many(const std::int64_t* i1, const std::int64_t* i2, int count, double* out);

  // Upper bounds of F11, F22 and F12 over the box [a1, b1] x [a2, b2] of
  // lattice indices (0 <= a <= b <= LATTICE_SCALE).
  struct Curvature {
    double f11 = 0.0;
    double f22 = 0.0;
    double f12 = 0.0;
  };
  Curvature curvature(std::int64_t a1, std::int64_t b1, std::int64_t a2, std::int64_t b2);
  // The same bounds from the sums taken one after the other, the
  // straightforward form, for tests.
  Curvature curvature_in_turn(std::int64_t a1, std::int64_t b1, std::int64_t a2, std::int64_t b2);

  // A term of a curvature sum: c times the largest entries a and b of the
  // two arms' rows over the box.
  struct Term {
    int a;  // index into the first arm's row
    int b;  // index into the second arm's row
    double c;
  };

  // The terms of the three sums, for tests.
  const std::vector<Term>& terms11() const { return terms11_; }
  const std::vector<Term>& terms22() const { return terms22_; }
  const std::vector<Term>& terms12() const { return terms12_; }

  // An upper bound of the error of `at` from rounding and the kernel.
  double rounding_allowance() const { return allowance_; }

  void forget_if_large() {
    rows1_.forget_if_large();
    if (rows2_ != &rows1_) rows2_->forget_if_large();
  }

  // One sum over x1 of at_many: f[j] * s[s_at + j] for j = 0..count - 1
  // (f and s_at already at the first x1 of the sum, s the sums of S made
  // for the batch); the result goes to out[out]. Public for the sums'
  // kernel alone.
  struct Dot {
    const double* f;
    int s_at;
    int count;
    int out;
  };

 private:
  struct Run {
    int lo;  // first column of the run
    int hi;  // last column
  };
  // The sums of one batch of at_many, laid out: its points in order of p2,
  // in groups of one p2, with the rows they read. It depends on the points
  // and the rows alone, not on the region, so a large batch asked for again
  // (the search's lines, round after round) reuses it while the rows stay
  // where they are.
  struct PlanGroup {
    const double* cum;  // the cumulative row of the group's p2
    std::int64_t i2;
    int top;     // the cumulative row's top (BandRows::cumulative_with_top)
    int lo;      // the union of the spans of the group's points
    int hi;
    int end_dot;  // the group's points are plan dots up to end_dot - 1
  };
  struct PlanDot {
    const double* f;  // the row b_n1(.; p1)
    int a;            // its span
    int b;
    int out;
    bool fetch;  // the first point of the plan to read this row
  };
  struct Plan {
    std::vector<PlanGroup> groups;
    std::vector<PlanDot> dots;
    // The places (BandRows::lattice_place) of the rows it reads on the
    // regular lattice, of rows1_ and of rows2_.
    std::vector<int> places1;
    std::vector<int> places2;
    std::vector<std::int64_t> i1;   // the points it was made for
    std::vector<std::int64_t> i2;
    std::uint64_t layout1 = 0;  // the rows' layouts it was made with
    std::uint64_t layout2 = 0;
  };
  bool plan_holds(const Plan& plan, const std::int64_t* i1, const std::int64_t* i2, int count) const;
  void make_plan(const std::int64_t* i1, const std::int64_t* i2, int count, Plan* plan);
  // Marks the rows of a plan used in this round, as their lookups would.
  void mark_rows_used(const Plan& plan);
  void run_plan(const Plan& plan, double* out);
  void at_few(const std::int64_t* i1, const std::int64_t* i2, int count, double* out);
  // s[x1 - lo] = S(x1) for x1 = lo..hi at the p2 whose cumulative row is
  // `cum`, as at() sums it.
  void row_sums(const double* cum, int lo, int hi, double* s) const;
  // The order of the points of i2; order_ is that of `last_i2`, the i2
  // of the last plan made, kept when the points are the same.
  const std::vector<std::pair<std::int64_t, int>>& order_by_p2(const std::int64_t* i2, int count,
                                                               const std::vector<std::int64_t>& last_i2);

  // Asks the cache for the rows group g of a plan reads.
  void fetch_group(const Plan& plan, int g) const;

  int n1_;
  int n2_;
  double allowance_;
  // The rows of the two arms. Where n1 = n2 they are the same rows (a row
  // depends on n, its kind and its point alone), kept once: rows2_ is then
  // &rows1_, which keeps the room of both arms.
  BandRows rows1_;
  std::unique_ptr<BandRows> own_rows2_;
  BandRows* rows2_;
  std::vector<Run> runs_;
  const std::vector<double>* region_ = nullptr;  // the region last set
  bool terms_made_ = false;                      // and whether its terms are made
  std::uint64_t region_serial_ = 0;
  std::vector<int> first_run_;  // the runs of row x1 are first_run_[x1] .. first_run_[x1 + 1] - 1
  // The first run of each row x1 as cells lo .. end - 1 (0, 0 for an empty
  // row), and the rows with more than one run, in order.
  struct FirstRun {
    int lo;
    int end;
  };
  std::vector<FirstRun> first_runs_;
  std::vector<int> rows_with_more_runs_;
  // last_live_[t] for t = 0..n2 + 1: the last row x1 with a run starting
  // below t, -1 if none. At a p2 whose cumulative row has top t, every row
  // after it has S = +0.
  std::vector<int> last_live_;
  // at_many's working space: the points in order of p2, the sums to run
  // and the S values they read.
  // The order of large_plan_'s points by p2 (make_plan is its only
  // maker and the only one to set the plan's i2).
  std::vector<std::pair<std::int64_t, int>> order_;
  std::vector<std::pair<std::int64_t, int>> merged_;
  std::vector<int> run_starts_;
  Plan large_plan_;  // kept from batch to batch
  // make_plan's working space: p1_seen_[i / DIRECT_STEP] is p1_serial_
  // where the plan being made has met p1 = i.
  std::vector<std::uint32_t> p1_seen_;
  std::uint32_t p1_serial_ = 0;
  std::vector<Dot> dots_;
  std::vector<double> s_buffer_;
  std::vector<double> zeros_;  // n1 + 1 zeros, for the sums' idle lanes
  std::vector<std::pair<int, int>> spans_;  // set_region's working space
  std::vector<double> sup_buffer_;          // curvature's
  std::vector<Term> terms11_;
  std::vector<Term> terms22_;
  std::vector<Term> terms12_;
};

}  // namespace diffci

#endif  // REGION_BAND_COVERAGE_H_
