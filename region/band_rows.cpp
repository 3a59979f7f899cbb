#include "region/band_rows.h"

#include <algorithm>

#include "kernel/factutil.h"

namespace diffci {

namespace {

double kept_limit(int n) {
  return std::max(static_cast<double>(KEPT_ROWS_LEAST), KEPT_ROWS_PER_POINT * (n + 1.0));
}

}  // namespace

double band_rows_bytes(int n) {
  const double kept = kept_limit(n);
  // Each row also costs its vector, its table entries and its span.
  return 8.0 * kept + (kept / (n + 1.0) + 1.0) * 64.0 + 8.0 * (n + 2.0);
}

BandRows::BandRows(int n) : n_(n), direct_(static_cast<std::size_t>(4 * DIRECT_POINTS), -1) {
  for (int drop = 0; drop < 3; ++drop) {
    const int m = n - drop;
    if (m < 0) continue;
    binomial_coefficients(m, &choose_[drop]);
    mode_[drop].resize(m + 1);
    for (int x = 0; x <= m; ++x)
      mode_[drop][x] = m == 0 ? 1.0 : binomial_pmf(m, static_cast<double>(x) / static_cast<double>(m), x);
  }
}

namespace {

std::size_t hash_slot(std::int64_t key, std::size_t mask) {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

// The rows' storage comes in blocks of at least this many doubles.
constexpr std::size_t BLOCK_DOUBLES = std::size_t{1} << 15;

}  // namespace

int BandRows::find(int kind, std::int64_t i) const {
  if (i >= 0 && i % DIRECT_STEP == 0 && i / DIRECT_STEP < DIRECT_POINTS)
    return direct_[static_cast<std::size_t>(kind * DIRECT_POINTS + i / DIRECT_STEP)];
  if (keys_.empty()) return -1;
  const std::int64_t key = i * 4 + kind;
  const std::size_t mask = keys_.size() - 1;
  for (std::size_t s = hash_slot(key, mask); keys_[s] != -1; s = (s + 1) & mask)
    if (keys_[s] == key) return slot_[s];
  return -1;
}

int BandRows::hashed(int kind, std::int64_t i) {
  const std::int64_t key = i * 4 + kind;
  if (keys_.empty()) {
    keys_.assign(1024, -1);
    slot_.assign(1024, -1);
  }
  const std::size_t mask = keys_.size() - 1;
  std::size_t s = hash_slot(key, mask);
  while (keys_[s] != -1) {
    if (keys_[s] == key) return slot_[s];
    s = (s + 1) & mask;
  }
  if (2 * (entries_.size() + 1) > keys_.size()) {
    grow();
    return hashed(kind, i);
  }
  keys_[s] = key;
  slot_[s] = make(kind, i);
  return slot_[s];
}

const BandRows::Powers& BandRows::powers_at(std::int64_t i) {
  for (const Powers& m : memo_)
    if (m.i == i) return m;
  Powers& m = memo_[memo_next_];
  memo_next_ = (memo_next_ + 1) % POWER_MEMO;
  const double p = lattice_p(i);
  m.i = i;
  m.p.resize(static_cast<std::size_t>(n_) + 1);
  m.q.resize(static_cast<std::size_t>(n_) + 1);
  power_table(p, 0, n_ + 1, m.p.data());
  power_table(1.0 - p, 0, n_ + 1, m.q.data());
  return m;
}

double* BandRows::allocate(std::size_t count) {
  if (blocks_.empty() || block_used_ + count > blocks_[block_].size()) {
    if (!blocks_.empty()) ++block_;
    // Every block holds the longest row (n + 2 entries).
    if (block_ == blocks_.size()) blocks_.emplace_back(std::max(BLOCK_DOUBLES, static_cast<std::size_t>(n_) + 2));
    block_used_ = 0;
  }
  double* out = blocks_[block_].data() + block_used_;
  block_used_ += count;
  return out;
}

// binomial_row takes the powers p^x and (1 - p)^x for x = 0..m from
// power_table, each correctly rounded: the first m + 1 entries of the table
// for n are the same values, so one table serves the rows of every drop.
// The cumulative row sums b_n(.; p_i), which is the row of drop 0 when that
// is kept.
int BandRows::make(int kind, std::int64_t i) {
  Entry e{nullptr, 0, -1};
  std::size_t size = 0;
  if (kind < 3) {
    const int m = n_ - kind;
    if (m >= 0) {
      size = static_cast<std::size_t>(m) + 1;
      double* out = allocate(size);
      const Powers& pw = powers_at(i);
      binomial_row_from_powers(m, pw.p.data(), pw.q.data(), choose_[kind].data(), out, 1);
      e.data = out;
    }
  } else {
    size = static_cast<std::size_t>(n_) + 2;
    double* out = allocate(size);
    const int kept = find(0, i);
    const double* pmf = kept >= 0 ? entries_[kept].data : nullptr;
    if (pmf == nullptr) {
      pmf_.resize(static_cast<std::size_t>(n_) + 1);
      const Powers& pw = powers_at(i);
      binomial_row_from_powers(n_, pw.p.data(), pw.q.data(), choose_[0].data(), pmf_.data(), 1);
      pmf = pmf_.data();
    }
    double sum = 0.0;
    out[0] = 0.0;
    for (int x = 0; x <= n_; ++x) {
      sum = sum + pmf[x];
      out[x + 1] = sum;
    }
    e.data = out;
  }
  if (kind == 0) {
    int lo = 0, hi = static_cast<int>(size) - 1;
    while (lo <= hi && e.data[lo] < ROW_TINY) ++lo;
    while (hi >= lo && e.data[hi] < ROW_TINY) --hi;
    e.lo = lo;
    e.hi = hi;
  }
  kept_doubles_ += size + 8;
  entries_.push_back(e);
  return static_cast<int>(entries_.size()) - 1;
}

void BandRows::grow() {
  std::vector<std::int64_t> old = std::move(keys_);
  std::vector<int> old_slot = std::move(slot_);
  keys_.assign(old.size() * 2, -1);
  slot_.assign(old.size() * 2, -1);
  const std::size_t mask = keys_.size() - 1;
  for (std::size_t o = 0; o < old.size(); ++o) {
    if (old[o] == -1) continue;
    std::size_t s = hash_slot(old[o], mask);
    while (keys_[s] != -1) s = (s + 1) & mask;
    keys_[s] = old[o];
    slot_[s] = old_slot[o];
  }
}

void BandRows::forget_if_large() {
  if (static_cast<double>(kept_doubles_) <= kept_limit(n_)) return;
  keys_.clear();
  slot_.clear();
  entries_.clear();
  std::fill(direct_.begin(), direct_.end(), -1);
  block_ = 0;
  block_used_ = 0;
  kept_doubles_ = 0;
}

}  // namespace diffci
