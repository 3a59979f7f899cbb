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

BandRows::BandRows(int n) : n_(n) {
  for (int drop = 0; drop < 3; ++drop) {
    const int m = n - drop;
    if (m < 0) continue;
    binomial_coefficients(m, &choose_[drop]);
    mode_[drop].resize(m + 1);
    for (int x = 0; x <= m; ++x)
      mode_[drop][x] = m == 0 ? 1.0 : binomial_pmf(m, static_cast<double>(x) / static_cast<double>(m), x);
  }
}

int BandRows::lookup(int kind, std::int64_t i) {
  const std::int64_t key = i * 4 + kind;
  if (keys_.empty()) {
    keys_.assign(1024, -1);
    slot_.assign(1024, -1);
  }
  const std::size_t mask = keys_.size() - 1;
  std::size_t s = static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 20) & mask;
  while (keys_[s] != -1) {
    if (keys_[s] == key) return slot_[s];
    s = (s + 1) & mask;
  }
  if (2 * (rows_.size() + 1) > keys_.size()) {
    grow();
    return lookup(kind, i);
  }
  keys_[s] = key;
  slot_[s] = static_cast<int>(rows_.size());
  rows_.emplace_back();
  spans_.emplace_back(0, -1);
  std::vector<double>& out = rows_.back();
  const double p = lattice_p(i);
  if (kind < 3) {
    const int m = n_ - kind;
    if (m >= 0) {
      out.resize(m + 1);
      binomial_row(m, p, choose_[kind].data(), out.data(), 1);
    }
  } else {
    std::vector<double> pmf(n_ + 1);
    binomial_row(n_, p, choose_[0].data(), pmf.data(), 1);
    out.resize(n_ + 2);
    double sum = 0.0;
    out[0] = 0.0;
    for (int x = 0; x <= n_; ++x) {
      sum = sum + pmf[x];
      out[x + 1] = sum;
    }
  }
  if (kind == 0) {
    int lo = 0, hi = static_cast<int>(out.size()) - 1;
    while (lo <= hi && out[lo] < ROW_TINY) ++lo;
    while (hi >= lo && out[hi] < ROW_TINY) --hi;
    spans_.back() = {lo, hi};
  }
  kept_doubles_ += out.size() + 8;
  return slot_[s];
}

void BandRows::grow() {
  std::vector<std::int64_t> old = std::move(keys_);
  std::vector<int> old_slot = std::move(slot_);
  keys_.assign(old.size() * 2, -1);
  slot_.assign(old.size() * 2, -1);
  const std::size_t mask = keys_.size() - 1;
  for (std::size_t o = 0; o < old.size(); ++o) {
    if (old[o] == -1) continue;
    std::size_t s = static_cast<std::size_t>((static_cast<std::uint64_t>(old[o]) * 0x9E3779B97F4A7C15ull) >> 20) & mask;
    while (keys_[s] != -1) s = (s + 1) & mask;
    keys_[s] = old[o];
    slot_[s] = old_slot[o];
  }
}

void BandRows::forget_if_large() {
  if (static_cast<double>(kept_doubles_) <= std::max(static_cast<double>(KEPT_ROWS_LEAST), KEPT_ROWS_PER_POINT * (n_ + 1.0)))
    return;
  keys_.clear();
  slot_.clear();
  rows_.clear();
  spans_.clear();
  kept_doubles_ = 0;
}

}  // namespace diffci
