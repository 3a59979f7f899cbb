#ifndef REGION_BAND_ROWS_H_
#define REGION_BAND_ROWS_H_

#include <cassert>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "kernel/binomial_lanes.h"
#include "kernel/scaled_double.h"

namespace diffci {

// Binomial rows at the points of a fine lattice of probabilities, for the
// search and the certificate of a region's probability over a band of
// deltas. Lattice point i stands for p = i / LATTICE_SCALE, one correctly
// rounded division, so every point has the same bits on every platform;
// 2000 * 2^20 puts the deltas' band edges (whole thousandths) and middles
// (odd multiples of half a thousandth) on the lattice, and halving a step
// twenty times still lands on it.
constexpr std::int64_t LATTICE_SCALE = std::int64_t{2000} << 20;

inline double lattice_p(std::int64_t i) { return static_cast<double>(i) / static_cast<double>(LATTICE_SCALE); }

// The rows b_m(x; p) = C(m, x) p^x (1 - p)^(m - x), x = 0..m, of one arm for
// m = n, n - 1 and n - 2 (the first and second derivatives in p are sums of
// the lower rows), computed by the kernel and kept by lattice point. The
// values depend on the point alone, so what is kept or dropped changes no
// bit. Not shared between threads.
// Entries of a row below this may be left out of a sum over the row; each
// costs at most this much.
constexpr double ROW_TINY = 1e-20;

// The rows one BandRows keeps before forget_if_large drops them: at least
// KEPT_ROWS_LEAST doubles, and room for the rows of a delta's search
// (about 8000 points of p) in large designs.
constexpr long KEPT_ROWS_LEAST = 1L << 20;
constexpr double KEPT_ROWS_PER_POINT = 8000.0;
// The most memory a BandRows of arm size n holds, about, one more row
// included that may be added before forget_if_large is called.
double band_rows_bytes(int n);

// Lattice points that are multiples of this (the search's finest regular
// step, 2^17 units) find their rows by index, the others through a hash
// table; either way a point's rows are the same values.
constexpr std::int64_t DIRECT_STEP = LATTICE_SCALE / 16000;
constexpr std::int64_t DIRECT_POINTS = LATTICE_SCALE / DIRECT_STEP + 1;

class BandRows {
 public:
  // `arms`: the arms whose rows it keeps (1 or 2, where two arms of the
  // same n share it); the room it keeps is that of so many arms.
  explicit BandRows(int n, int arms = 1);
  BandRows(const BandRows&) = delete;
  BandRows& operator=(const BandRows&) = delete;

  int n() const { return n_; }
  // b_{n - drop}(.; p_i) for drop = 0, 1, 2 (empty when n - drop < 0).
  // The pointer stays valid until forget_if_large. It also makes the mode
  // row of `drop`, which sup() and modes() then read.
  const double* row(int drop, std::int64_t i) {
    if (!mode_made_[drop]) make_modes(drop);
    return lookup(drop, i).data;
  }
  // b_n(.; p_i), with the span [*lo, *hi] outside which every entry is
  // below ROW_TINY.
  const double* row_with_span(std::int64_t i, int* lo, int* hi) {
    const Entry& e = lookup(0, i);
    *lo = e.lo;
    *hi = e.hi;
    return e.data;
  }
  // Cumulative sums of b_n(.; p_i): entry x is the sum over 0..x - 1, in
  // that order (n + 2 entries).
  const double* cumulative(std::int64_t i) { return lookup(3, i).data; }
  // The same row, with *top the first x from which every entry is the last
  // one: the row never falls, so cum[x] == cum[n + 1] for x >= *top.
  const double* cumulative_with_top(std::int64_t i, int* top) {
    const Entry& e = lookup(3, i);
    *top = e.lo;
    return e.data;
  }
  // The place of the kept row of `kind` (as in lookup) at i among the rows
  // of the regular lattice, -1 for a point off it (whose rows carry no
  // mark of use); it stays the same while layout() does.
  int lattice_place(int kind, std::int64_t i) const {
    if (!on_lattice(i)) return -1;
    return direct_[static_cast<std::size_t>(kind * DIRECT_POINTS + i / DIRECT_STEP)];
  }
  // Marks the row at that place used in this round, as asking for it does.
  void mark_used(int place) { pools_[0].entries[static_cast<std::size_t>(place)].used = round_; }
  // Counts the calls of forget_if_large that dropped or moved rows: the
  // pointers handed out before stay valid while it stays the same.
  std::uint64_t layout() const { return layout_; }
  // The largest b_{n - drop}(x; p) for p from p_lo to p_hi, given the rows
  // at both ends (from row(), which made the mode row of the drop): the pmf
  // rises in p up to its mode x / m and falls after it, so its largest
  // value is at an end or at the mode.
  double sup(int drop, int x, std::int64_t lo, std::int64_t hi, const double* at_lo, const double* at_hi) const {
    assert(mode_made_[drop]);
    const std::int64_t m = n_ - drop;
    // x / m against lo / LATTICE_SCALE and hi / LATTICE_SCALE, in integers.
    if (x * LATTICE_SCALE <= lo * m) return at_lo[x];
    if (x * LATTICE_SCALE >= hi * m) return at_hi[x];
    return mode_[drop][x];
  }
  // b_{n - drop}(x; x / (n - drop)), the largest value of entry x (made by
  // the first row() of the drop).
  const double* modes(int drop) const {
    assert(mode_made_[drop]);
    return mode_[drop].data();
  }
  // Drops rows kept when they take much memory: those off the regular
  // lattice, and those of the lattice not used in the latest rounds (all,
  // when those of this round and the one before alone take most of the
  // room). The rows of the regular lattice are the ones the search meets
  // again from round to round and from delta to delta.
  void forget_if_large();
  // Starts a round (a new region).
  void next_round() { ++round_; }

 private:
  struct Entry {
    double* data;
    int lo;  // the span of a row of kind 0; the top of a cumulative row
    int hi;
    int size;
    int direct;             // the index into direct_ for pool 0
    std::uint32_t used = 0;  // the last round that used it
  };
  // The rows on the regular lattice (0) or off it (1), stored in blocks.
  struct Pool {
    std::vector<Entry> entries;
    std::vector<int> blocks;  // indices into blocks_, in the order filled
    std::size_t used = 0;     // doubles used in the last block
    std::size_t kept = 0;     // doubles kept, 8 more a row for the bookkeeping
  };
  // The powers of one point, p^x and (1 - p)^x for x = 0..n.
  struct Powers {
    std::int64_t i = std::numeric_limits<std::int64_t>::min();  // none yet
    std::vector<ScaledDouble> p;
    std::vector<ScaledDouble> q;
  };
  static bool on_lattice(std::int64_t i) { return i >= 0 && i % DIRECT_STEP == 0 && i / DIRECT_STEP < DIRECT_POINTS; }
  // The row of `kind` (0..2: the drop; 3: cumulative) at i, made when not
  // kept; `find` only looks (nullptr when not kept).
  const Entry& lookup(int kind, std::int64_t i) {
    if (on_lattice(i)) {
      const std::size_t d = static_cast<std::size_t>(kind * DIRECT_POINTS + i / DIRECT_STEP);
      int& e = direct_[d];
      if (e < 0) e = make(&pools_[0], kind, i, static_cast<int>(d));
      Entry& entry = pools_[0].entries[static_cast<std::size_t>(e)];
      entry.used = round_;
      return entry;
    }
    return pools_[1].entries[static_cast<std::size_t>(hashed(kind, i))];
  }
  const double* find(int kind, std::int64_t i) const;
  // The coefficients and the mode row of a drop, made when first needed
  // (the line check, say, needs neither for drops 1 and 2); each entry is
  // the same value whenever it is made.
  const ScaledDouble* choose(int drop) {
    if (!choose_made_[drop]) make_choose(drop);
    return choose_[drop].data();
  }
  void make_choose(int drop);
  void make_modes(int drop);
  int hashed(int kind, std::int64_t i);
  int make(Pool* pool, int kind, std::int64_t i, int direct);
  const Powers& powers_at(std::int64_t i);
  double* allocate(Pool* pool, std::size_t count);
  void clear(Pool* pool);
  void keep_lattice_rows_since(std::uint32_t first_round);
  void grow();

  int n_;
  int arms_;
  std::vector<ScaledDouble> choose_[3];
  std::vector<double> mode_[3];  // b_m(x; x / m)
  bool choose_made_[3] = {false, false, false};
  bool mode_made_[3] = {false, false, false};
  Pool pools_[2];
  // direct_[kind * DIRECT_POINTS + i / DIRECT_STEP]: the entry of pool 0,
  // -1 if none.
  std::vector<int> direct_;
  // An open-addressing table from key to entry of pool 1 for the other
  // points: keys_[s] (-1 free) holds the entry slot_[s]; at most half full.
  std::vector<std::int64_t> keys_;
  std::vector<int> slot_;
  // The blocks of both pools, and those free: a block forgotten by one
  // pool is reused by either, so the blocks never hold much more than the
  // rows kept at the most.
  // A block is not cleared when made: each row is written whole before it
  // is read.
  struct Block {
    std::unique_ptr<double[]> data;
    std::size_t size;
  };
  std::vector<Block> blocks_;
  std::vector<int> free_blocks_;
  // The powers of the last points met: the rows of the three drops and the
  // cumulative row of one point are made from the same powers.
  static constexpr int POWER_MEMO = 8;
  Powers memo_[POWER_MEMO];
  int memo_next_ = 0;
  std::vector<double> pmf_;
  BinomialLaneScratch support_scratch_;  // the powers of a cumulative row's point
  std::uint32_t round_ = 0;
  std::uint64_t layout_ = 0;
};

}  // namespace diffci

#endif  // REGION_BAND_ROWS_H_
