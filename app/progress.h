#ifndef APP_PROGRESS_H_
#define APP_PROGRESS_H_

#include <string>

namespace diffci {

struct DeltaGrid;

// The one-line progress indicator of a long run: deltas done, time elapsed
// and an estimate of the time left. Empty during the first second, so short
// runs show nothing. The deltas are taken in rising order and the work of
// each grows with its number of nuisance points, so the estimate weighs the
// deltas done and left by those counts.
std::string progress_text(const DeltaGrid& grid, int done, double elapsed_seconds);

}  // namespace diffci

#endif  // APP_PROGRESS_H_
