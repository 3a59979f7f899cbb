#ifndef REGION_ROW_DIVIDER_H_
#define REGION_ROW_DIVIDER_H_

#include <cstdint>

namespace diffci {

// The row c / width of a cell number c (0 <= c < 2^31, width >= 1) without
// a division and without a table: on large lattices a read of a
// cell-indexed table of rows is a miss of the nearer caches, where one
// multiplication is not. With l = ceil(log2(width)) and
// m = ceil(2^(32 + l) / width), floor(c / width) = floor(m * c / 2^(32 + l))
// for every c below 2^32 (Granlund and Montgomery, "Division by invariant
// integers using multiplication", 1994: m * width - 2^(32 + l) lies in
// [0, width) and so adds less than 1 / width to c / width). m is at most
// 2^33, so m * c stays below 2^64.
class RowDivider {
 public:
  explicit RowDivider(int width) : width_(width) {
    int l = 0;
    while ((std::uint64_t{1} << l) < static_cast<std::uint64_t>(width)) ++l;
    shift_ = 32 + l;
    const std::uint64_t w = static_cast<std::uint64_t>(width);
    step_ = ((std::uint64_t{1} << shift_) + w - 1) / w;
  }

  int row(int c) const {
    return static_cast<int>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(c)) * step_) >> shift_);
  }
  // Row and column of cell c.
  void cell(int c, int* x1, int* x2) const {
    *x1 = row(c);
    *x2 = c - *x1 * width_;
  }

 private:
  int width_;
  int shift_;
  std::uint64_t step_;
};

}  // namespace diffci

#endif  // REGION_ROW_DIVIDER_H_
