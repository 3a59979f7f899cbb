// Computes a small design through the installed library and checks what any
// caller may rely on: every outcome is listed, the bounds lie in [-1, 1]
// with lower <= upper, the intervals are symmetric under the mirror
// (x1, x2) -> (n1 - x1, n2 - x2), and the report text has a line for every
// accepted outcome. Prints one outcome's interval; exits non-zero on a fault.

#include <diffci/diffci.h>

#include <cstdio>
#include <string>

int main() {
  const int n1 = 10, n2 = 12;
  const diffci::Result result = diffci::compute_intervals(n1, n2, 0.05);
  int faults = 0, accepted = 0;
  if (result.intervals.size() != static_cast<std::size_t>((n1 + 1) * (n2 + 1))) ++faults;
  for (const diffci::Interval& i : result.intervals) {
    if (!i.accepted) continue;
    ++accepted;
    const diffci::Interval& m = result.at(n1 - i.x1, n2 - i.x2);
    if (!(i.lower >= -1 && i.upper <= 1 && i.lower <= i.upper)) ++faults;
    if (!m.accepted || m.lower != -i.upper || m.upper != -i.lower) ++faults;
  }
  const std::string report = diffci::report_text(result);
  int lines = 0;
  for (char c : report) lines += c == '\n';
  if (lines != accepted + 1) ++faults;
  try {
    diffci::compute_intervals(-1, 3, 0.05);
    ++faults;
  } catch (const diffci::Error&) {
  }
  const diffci::Interval& i = result.at(3, 7);
  std::printf("diffci %s: (3, 7) of 10 x 12 at alpha 0.05: [%g, %g]; %d faults\n", diffci::version(), i.lower,
              i.upper, faults);
  return faults == 0 ? 0 : 1;
}
