/*
 * Checks parallel_for on one thread and on several: index coverage, the order of finish calls,
 * progress, cancellation and exceptions. Bodies record what they see in atomics, because several
 * workers may run them at once, and the tests read the results after parallel_for has returned,
 * when its threads are joined.
 */
#include "kernel/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace diffci {

namespace {

TEST(ThreadPoolTest, EveryIndexRunsOnceOnAWorkerInRange) {
  for (int threads : {1, 2, 5}) {
    for (int count : {0, 1, 3, 200}) {
      std::vector<std::atomic<int>> runs(count);
      std::atomic<bool> worker_out_of_range{false};
      // The same clamp as in parallel_for: 5 threads for 3 indexes use workers 0 to 2, and a count
      // of 0 uses worker 0 alone.
      const int used = std::max(1, std::min(threads, count));
      EXPECT_TRUE(parallel_for(count, threads, [&](int i, int w) {
        ++runs[i];
        if (w < 0 || w >= used) worker_out_of_range = true;
      }));
      for (int i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << threads << " threads, index " << i;
      EXPECT_FALSE(worker_out_of_range);
    }
  }
}

TEST(ThreadPoolTest, EachWorkerFinishesOnceAfterItsLastIndex) {
  for (int threads : {1, 3}) {
    std::vector<std::atomic<int>> finished(threads);
    std::atomic<bool> ran_after_finish{false};
    ParallelControl control;
    control.finish = [&](int w) { ++finished[w]; };
    EXPECT_TRUE(parallel_for(100, threads, [&](int, int w) {
      // finished[w] rises only on worker w's own thread after its loop, so a nonzero value here
      // means an index ran too late.
      if (finished[w].load() > 0) ran_after_finish = true;
    }, control));
    for (int w = 0; w < threads; ++w) EXPECT_EQ(finished[w].load(), 1) << threads << " threads, worker " << w;
    EXPECT_FALSE(ran_after_finish);
  }
}

TEST(ThreadPoolTest, ProgressEndsWithTheCount) {
  ParallelControl control;
  int last_done = -1, last_total = -1;
  // Runs on the calling thread alone, so plain ints suffice; the closing call passes 50 for both.
  control.progress = [&](int done, int total) {
    EXPECT_GE(done, last_done);
    last_done = done;
    last_total = total;
  };
  EXPECT_TRUE(parallel_for(50, 1, [](int, int) {}, control));
  EXPECT_EQ(last_done, 50);
  EXPECT_EQ(last_total, 50);
}

TEST(ThreadPoolTest, CancellationStopsHandingOutIndexes) {
  for (int threads : {1, 3}) {
    std::atomic<bool> stop{false};
    std::atomic<int> ran{0};
    ParallelControl control;
    control.cancel = &stop;
    // Each thread can be inside one index when the flag rises.
    EXPECT_FALSE(parallel_for(1000, threads, [&](int i, int) {
      ++ran;
      if (i == 10) stop = true;
    }, control));
    // Indexes 0 to 10 account for 11 runs; the rest of the allowance covers indexes that other
    // threads had already started.
    EXPECT_LE(ran.load(), 11 + threads);
  }
}

TEST(ThreadPoolTest, AnExceptionReachesTheCaller) {
  for (int threads : {1, 4}) {
    std::atomic<int> ran{0};
    EXPECT_THROW(parallel_for(1000, threads, [&](int i, int) {
      ++ran;
      if (i == 5) throw std::runtime_error("index 5");
    }), std::runtime_error);
    // On one thread the failing index is the last one started.
    if (threads == 1) {
      // Indexes 0 to 5 are each counted before the throw, which makes 6.
      EXPECT_EQ(ran.load(), 6);
    }
  }
  ParallelControl control;
  control.progress = [](int, int) { throw std::logic_error("from the callback"); };
  // The workers may finish before the first wait, and then the closing progress call throws
  // instead; either way the exception arrives here.
  EXPECT_THROW(parallel_for(10, 2, [](int, int) {}, control), std::logic_error);
}

}  // namespace

}  // namespace diffci
