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
  // Each row also costs its entry and its places in the tables.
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
// The share of the room the lattice's rows of the latest rounds may keep
// when rows are forgotten (the rest is for the rows off the lattice, which
// the refinement of the search asks for once or twice each), the share
// above which even this round's are all forgotten, and the rounds told
// apart.
constexpr double LATTICE_KEPT = 0.85;
constexpr double ROUND_KEPT_MOST = 0.9;
constexpr std::uint32_t ROUNDS_WEIGHED = 64;

}  // namespace

const double* BandRows::find(int kind, std::int64_t i) const {
  if (on_lattice(i)) {
    const int e = direct_[static_cast<std::size_t>(kind * DIRECT_POINTS + i / DIRECT_STEP)];
    return e < 0 ? nullptr : pools_[0].entries[static_cast<std::size_t>(e)].data;
  }
  if (keys_.empty()) return nullptr;
  const std::int64_t key = i * 4 + kind;
  const std::size_t mask = keys_.size() - 1;
  for (std::size_t s = hash_slot(key, mask); keys_[s] != -1; s = (s + 1) & mask)
    if (keys_[s] == key) return pools_[1].entries[static_cast<std::size_t>(slot_[s])].data;
  return nullptr;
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
  if (2 * (pools_[1].entries.size() + 1) > keys_.size()) {
    grow();
    return hashed(kind, i);
  }
  keys_[s] = key;
  slot_[s] = make(&pools_[1], kind, i, -1);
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

double* BandRows::allocate() {
  if (!free_slots_.empty()) {
    double* slot = free_slots_.back();
    free_slots_.pop_back();
    return slot;
  }
  const std::size_t slot = static_cast<std::size_t>(n_) + 2;
  if (blocks_.empty() || block_used_ + slot > blocks_.back().size()) {
    blocks_.emplace_back(std::max(BLOCK_DOUBLES, slot));
    block_used_ = 0;
  }
  double* out = blocks_.back().data() + block_used_;
  block_used_ += slot;
  return out;
}

// binomial_row takes the powers p^x and (1 - p)^x for x = 0..m from
// power_table, each correctly rounded: the first m + 1 entries of the table
// for n are the same values, so one table serves the rows of every drop.
// The cumulative row sums b_n(.; p_i), which is the row of drop 0 when that
// is kept.
int BandRows::make(Pool* pool, int kind, std::int64_t i, int direct) {
  Entry e{nullptr, 0, -1, 0, direct, round_};
  std::size_t size = 0;
  if (kind < 3) {
    const int m = n_ - kind;
    if (m >= 0) {
      size = static_cast<std::size_t>(m) + 1;
      double* out = allocate();
      const Powers& pw = powers_at(i);
      binomial_row_from_powers(m, pw.p.data(), pw.q.data(), choose_[kind].data(), out, 1);
      e.data = out;
    }
  } else {
    size = static_cast<std::size_t>(n_) + 2;
    double* out = allocate();
    const double* pmf = find(0, i);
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
  e.size = static_cast<int>(size);
  pool->kept += size + 8;
  if (!pool->free_entries.empty()) {
    const int place = pool->free_entries.back();
    pool->free_entries.pop_back();
    pool->entries[static_cast<std::size_t>(place)] = e;
    return place;
  }
  pool->entries.push_back(e);
  return static_cast<int>(pool->entries.size()) - 1;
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

void BandRows::forget(Pool* pool, std::size_t e) {
  Entry& entry = pool->entries[e];
  if (entry.data != nullptr) free_slots_.push_back(entry.data);
  pool->kept -= static_cast<std::size_t>(entry.size) + 8;
  if (pool == &pools_[0]) {
    direct_[static_cast<std::size_t>(entry.direct)] = -1;
    pool->free_entries.push_back(static_cast<int>(e));
  }
  entry.data = nullptr;
  entry.direct = -1;
}

void BandRows::forget_if_large() {
  const double limit = kept_limit(n_);
  if (static_cast<double>(pools_[0].kept + pools_[1].kept) <= limit) return;
  keys_.clear();
  slot_.clear();
  for (std::size_t e = 0; e < pools_[1].entries.size(); ++e) forget(&pools_[1], e);
  pools_[1].entries.clear();
  pools_[1].kept = 0;
  // The lattice's rows of the latest rounds stay, as many rounds as fill
  // at most LATTICE_KEPT of the room, at least this round's while they take
  // at most ROUND_KEPT_MOST of it.
  std::vector<Entry>& entries = pools_[0].entries;
  double by_age[ROUNDS_WEIGHED] = {};
  for (const Entry& e : entries) {
    if (e.direct < 0) continue;
    const std::uint32_t age = std::min<std::uint32_t>(round_ - e.used, ROUNDS_WEIGHED - 1);
    by_age[age] += e.size + 8.0;
  }
  std::uint32_t kept_age = 0;
  double kept = by_age[0];
  const bool all = kept > ROUND_KEPT_MOST * limit;
  while (!all && kept_age + 2 < ROUNDS_WEIGHED && kept + by_age[kept_age + 1] <= LATTICE_KEPT * limit)
    kept += by_age[++kept_age];
  for (std::size_t e = 0; e < entries.size(); ++e)
    if (entries[e].direct >= 0 && (all || round_ - entries[e].used > kept_age)) forget(&pools_[0], e);
}

}  // namespace diffci
