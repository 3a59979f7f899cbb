#ifndef API_DESIGN_CHECK_H_
#define API_DESIGN_CHECK_H_

#include <cstdint>
#include <string>

namespace diffci {

// Checks that the tables of a design (n1, n2) can be held: sizes >= 0, the
// lattice index fits int arithmetic, and, when `memory` (bytes) is not 0,
// the estimated need of a one-thread run is within it. On refusal `err`
// names the need.
bool design_fits(int n1, int n2, std::uint64_t memory, std::string* err);

// `threads` (at least 1), lowered until that many threads' tables fit in
// half of `memory`; `memory` 0 leaves it as it is.
int threads_that_fit(int n1, int n2, int threads, std::uint64_t memory);

}  // namespace diffci

#endif  // API_DESIGN_CHECK_H_
