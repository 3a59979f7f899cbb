#include "region/band_rows.h"

#include <algorithm>

#include "kernel/binomial_lanes.h"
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

BandRows::BandRows(int n, int arms) : n_(n), arms_(arms), direct_(static_cast<std::size_t>(4 * DIRECT_POINTS), -1) {}

void BandRows::make_choose(int drop) {
  const int m = n_ - drop;
  if (m >= 0) binomial_coefficients(m, &choose_[drop]);
  choose_made_[drop] = true;
}

void BandRows::make_modes(int drop) {
  const int m = n_ - drop;
  if (m >= 0) {
    mode_[drop].resize(m + 1);
    for (int x = 0; x <= m; ++x)
      mode_[drop][x] = m == 0 ? 1.0 : binomial_pmf(m, static_cast<double>(x) / static_cast<double>(m), x);
  }
  mode_made_[drop] = true;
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
// above which even the rows of this round and the one before are all
// forgotten, and the rounds told apart.
constexpr double LATTICE_KEPT = 0.6;
constexpr double RECENT_KEPT_MOST = 0.75;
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

double* BandRows::allocate(Pool* pool, std::size_t count) {
  if (pool->blocks.empty() || pool->used + count > blocks_[static_cast<std::size_t>(pool->blocks.back())].size) {
    if (free_blocks_.empty()) {
      // Every block holds the longest row (n + 2 entries).
      const std::size_t size = std::max(BLOCK_DOUBLES, static_cast<std::size_t>(n_) + 2);
      blocks_.push_back(Block{std::unique_ptr<double[]>(new double[size]), size});
      free_blocks_.push_back(static_cast<int>(blocks_.size()) - 1);
    }
    pool->blocks.push_back(free_blocks_.back());
    free_blocks_.pop_back();
    pool->used = 0;
  }
  double* out = blocks_[static_cast<std::size_t>(pool->blocks.back())].data.get() + pool->used;
  pool->used += count;
  return out;
}

// binomial_row_from_powers takes the powers p^x and (1 - p)^x for x = 0..m from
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
      double* out = allocate(pool, size);
      const Powers& pw = powers_at(i);
      binomial_row_from_powers(m, pw.p.data(), pw.q.data(), choose(kind), out, 1);
      e.data = out;
    }
  } else {
    size = static_cast<std::size_t>(n_) + 2;
    double* out = allocate(pool, size);
    const double* pmf = find(0, i);
    if (pmf == nullptr) {
      // The row within binomial_support's range alone, from the powers
      // that range reads: the whole row, bit for bit.
      pmf_.resize(static_cast<std::size_t>(n_) + 1);
      const double p = lattice_p(i);
      int lo = 0, hi = n_;
      binomial_support(n_, p, choose(0), &lo, &hi);
      binomial_rows_one_by_one(n_, 1, &p, &lo, &hi, choose(0), pmf_.data(), 1, &support_scratch_);
      pmf = pmf_.data();
    }
    double sum = 0.0;
    out[0] = 0.0;
    for (int x = 0; x <= n_; ++x) {
      sum = sum + pmf[x];
      out[x + 1] = sum;
    }
    int top = n_ + 1;
    while (top > 0 && out[top - 1] == out[n_ + 1]) --top;
    e.data = out;
    e.lo = top;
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

void BandRows::clear(Pool* pool) {
  free_blocks_.insert(free_blocks_.end(), pool->blocks.begin(), pool->blocks.end());
  pool->blocks.clear();
  pool->entries.clear();
  pool->used = 0;
  pool->kept = 0;
}

// The rows kept move towards the front of the pool's blocks, in their
// order and packed as allocate packs them: a row never moves past where it
// was, so each copy reads a row not yet overwritten.
void BandRows::keep_lattice_rows_since(std::uint32_t first_round) {
  Pool& pool = pools_[0];
  std::vector<int> blocks;
  blocks.swap(pool.blocks);
  std::size_t used = 0, next_block = 0;
  std::size_t kept_entries = 0;
  pool.kept = 0;
  for (Entry& e : pool.entries) {
    direct_[static_cast<std::size_t>(e.direct)] = -1;
    if (e.used < first_round) continue;
    const std::size_t size = static_cast<std::size_t>(e.size);
    if (size > 0) {
      if (pool.blocks.empty() || used + size > blocks_[static_cast<std::size_t>(pool.blocks.back())].size) {
        pool.blocks.push_back(blocks[next_block++]);
        used = 0;
      }
      double* to = blocks_[static_cast<std::size_t>(pool.blocks.back())].data.get() + used;
      if (to != e.data) std::copy(e.data, e.data + size, to);
      e.data = to;
      used += size;
    }
    pool.kept += size + 8;
    direct_[static_cast<std::size_t>(e.direct)] = static_cast<int>(kept_entries);
    pool.entries[kept_entries++] = e;
  }
  pool.entries.resize(kept_entries);
  pool.used = used;
  free_blocks_.insert(free_blocks_.end(), blocks.begin() + static_cast<std::ptrdiff_t>(next_block), blocks.end());
}

void BandRows::forget_if_large() {
  const double limit = arms_ * kept_limit(n_);
  if (static_cast<double>(pools_[0].kept + pools_[1].kept) <= limit) return;
  ++layout_;
  keys_.clear();
  slot_.clear();
  clear(&pools_[1]);
  // The lattice's rows of the latest rounds stay, as many rounds as fill
  // at most LATTICE_KEPT of the room, and at least this round and the one
  // before while they take at most RECENT_KEPT_MOST of it.
  double by_age[ROUNDS_WEIGHED] = {};
  for (const Entry& e : pools_[0].entries) {
    const std::uint32_t age = std::min<std::uint32_t>(round_ - e.used, ROUNDS_WEIGHED - 1);
    by_age[age] += e.size + 8.0;
  }
  double kept = by_age[0] + by_age[1];
  if (kept > RECENT_KEPT_MOST * limit) {
    for (const Entry& e : pools_[0].entries) direct_[static_cast<std::size_t>(e.direct)] = -1;
    clear(&pools_[0]);
    return;
  }
  std::uint32_t age = 1;
  while (age + 2 < ROUNDS_WEIGHED && kept + by_age[age + 1] <= LATTICE_KEPT * limit) kept += by_age[++age];
  keep_lattice_rows_since(round_ >= age ? round_ - age : 0);
}

}  // namespace diffci
