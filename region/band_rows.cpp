#include "region/band_rows.h"

#include "kernel/factutil.h"

namespace {

// Rows kept per arm before they are dropped: about 32 MiB.
constexpr std::size_t KEPT_DOUBLES = std::size_t{4} << 20;

}  // namespace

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

const std::vector<double>& BandRows::lookup(int kind, std::int64_t i) {
  const std::int64_t key = i * 4 + kind;
  auto found = kept_.find(key);
  if (found != kept_.end()) return found->second;
  std::vector<double>& out = kept_[key];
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
  kept_doubles_ += out.size() + 8;
  return out;
}

void BandRows::forget_if_large() {
  if (kept_doubles_ <= KEPT_DOUBLES) return;
  kept_.clear();
  kept_doubles_ = 0;
}
