#ifndef KERNEL_THREAD_POOL_H_
#define KERNEL_THREAD_POOL_H_

#include <atomic>
#include <functional>

namespace diffci {

// What a caller of parallel_for may watch and steer.
struct ParallelControl {
  // Called from the calling thread with (indexes done, count): at the start,
  // about every 200 ms, and once more at the end of a complete run.
  std::function<void(int done, int total)> progress;
  // Polled before every index; once true, no further index is started.
  const std::atomic<bool>* cancel = nullptr;
  // Called with the worker's number on each worker's thread once it takes
  // no further index (after a failure or a cancel too), before parallel_for
  // returns: a worker can give back there what it held for its indexes,
  // while the others may still work.
  std::function<void(int worker)> finish;
};

// Runs body(index, worker) for index = 0 .. count - 1, each once, on up to
// `threads` threads numbered worker = 0 .. threads - 1; the indexes are
// handed out in ascending order as threads become free. With one thread and
// no progress to report, everything runs on the calling thread; otherwise
// the calling thread only waits and reports. Threads that cannot be started
// leave their indexes to the others (or to the calling thread). An exception
// thrown by `body` stops the others taking new indexes and is thrown again
// here once all have stopped. Returns false when cancelled.
bool parallel_for(int count, int threads, const std::function<void(int index, int worker)>& body,
                  const ParallelControl& control = {});

}  // namespace diffci

#endif  // KERNEL_THREAD_POOL_H_
