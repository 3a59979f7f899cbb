#include "region/row_divider.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

namespace diffci {

namespace {

// Rows and columns by multiplication against those by division, for the
// widths of every lattice up to 2000 columns (every cell of the lattices up
// to 300 x 300 at each row's ends) and for random cells of large widths,
// up to the largest cell number.
TEST(RowDivider, EqualsDivision) {
  for (int width = 1; width <= 2001; ++width) {
    const RowDivider divider(width);
    const int rows = width <= 301 ? 301 : 3;
    for (int x1 = 0; x1 < rows; ++x1) {
      for (const int x2 : {0, 1, width / 2, width - 2, width - 1}) {
        if (x2 < 0 || x2 >= width) continue;
        const int c = x1 * width + x2;
        int r = -1, k = -1;
        divider.cell(c, &r, &k);
        ASSERT_EQ(r, c / width) << width << " " << c;
        ASSERT_EQ(k, c % width) << width << " " << c;
      }
    }
  }
  std::mt19937_64 random(17);
  for (int round = 0; round < 200000; ++round) {
    const int width = 1 + static_cast<int>(random() % 100000);
    const int c = static_cast<int>(random() % (static_cast<unsigned long long>(INT_MAX) + 1));
    const RowDivider divider(width);
    ASSERT_EQ(divider.row(c), c / width) << width << " " << c;
  }
  const RowDivider one(1);
  EXPECT_EQ(one.row(INT_MAX), INT_MAX);
  const RowDivider wide(46341);
  EXPECT_EQ(wide.row(INT_MAX), INT_MAX / 46341);
}

}  // namespace

}  // namespace diffci
