/*
 * Workers draw indexes from one shared atomic counter until it reaches count, while the calling
 * thread reports progress and waits for the number of running workers to drop to zero. Setting the
 * counter to count is how both cancellation and failure stop the handout. The mutex guards running
 * and failure; the other shared counters are atomics.
 */
#include "kernel/thread_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace diffci {

bool parallel_for(int count, int threads, const std::function<void(int, int)>& body,
                  const ParallelControl& control) {
  // A count of 0 still gives one worker, which takes no index but does call finish.
  threads = std::max(1, std::min(threads, count));
  std::atomic<int> next{0};
  std::atomic<int> done{0};
  std::atomic<bool> cancelled{false};
  std::mutex lock;
  std::condition_variable finished;
  int running = threads;
  std::exception_ptr failure;
  // A body, finish call or progress callback that throws ends the run: the
  // first exception is kept and thrown again after the threads join.
  auto fail = [&] {
    next = count;
    std::lock_guard<std::mutex> hold(lock);
    if (!failure) failure = std::current_exception();
  };

  auto worker = [&](int w) {
    try {
      for (int i = next++; i < count; i = next++) {
        if (control.cancel && control.cancel->load()) {
          cancelled = true;
          next = count;
          break;
        }
        body(i, w);
        ++done;
      }
    } catch (...) {
      fail();
    }
    // Outside the loop's try, so it also runs after a failed body. It needs its own try because an
    // exception escaping a thread would terminate the process.
    if (control.finish) {
      try {
        control.finish(w);
      } catch (...) {
        fail();
      }
    }
    std::lock_guard<std::mutex> hold(lock);
    --running;
    finished.notify_all();
  };

  if (threads == 1 && !control.progress) {
    worker(0);
    if (failure) std::rethrow_exception(failure);
    return !cancelled;
  }
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    try {
      pool.emplace_back(worker, t);
    } catch (const std::system_error&) {
      std::lock_guard<std::mutex> hold(lock);
      // With 4 threads wanted and a failure at t = 2, two exist, so running drops by 2; otherwise
      // the wait below would never end.
      running -= threads - t;
      break;
    }
  }
  if (pool.empty()) {
    running = 1;
    worker(0);
  }
  {
    std::unique_lock<std::mutex> hold(lock);
    while (running > 0) {
      // fail() takes this same mutex, so it must be free during the callback.
      hold.unlock();
      // A callback that throws ends the run as a failing body does.
      try {
        if (control.progress) control.progress(done.load(), count);
      } catch (...) {
        fail();
      }
      hold.lock();
      finished.wait_for(hold, std::chrono::milliseconds(200), [&] { return running == 0; });
    }
  }
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  if (cancelled) return false;
  if (control.progress) control.progress(count, count);
  return true;
}

}  // namespace diffci
