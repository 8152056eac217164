// Work on every core: each index once whatever the threads, a budget that lets a share
// larger than the whole through alone, and ordered work that hands chunks on in the order
// they came however long each takes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "common/parallel.h"

namespace zarn::sdtool::testing {
namespace {

TEST(Parallel, EveryIndexOnceWhateverTheThreads) {
  for (const std::size_t count :
       {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
    for (const unsigned threads : {0u, 1u, 3u, 64u}) {
      SCOPED_TRACE(std::to_string(count) + " on " + std::to_string(threads));
      std::vector<std::atomic<int>> seen(count);
      forEachIndexInParallel(count, threads, [&](std::size_t i) { ++seen[i]; });
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(seen[i].load(), 1) << i;
      }
    }
  }
  EXPECT_GE(threadsOfThisMachine(), 1);
  EXPECT_EQ(threadsOr(5), 5u);
  EXPECT_EQ(threadsOr(0), static_cast<unsigned>(threadsOfThisMachine()));
}

TEST(Parallel, ABudgetNeverLendsMoreThanItHasAndLetsAnOversizedShareThroughAlone) {
  WorkBudget budget(100);
  std::atomic<std::int64_t> held{0};
  std::atomic<std::int64_t> most{0};
  forEachIndexInParallel(64, 8, [&](std::size_t i) {
    const std::int64_t wanted = i % 9 == 0 ? 1000 : 30;  // some shares larger than the whole
    const std::int64_t taken = budget.take(wanted);
    EXPECT_EQ(taken, wanted > 100 ? 100 : wanted);
    const std::int64_t now = held += taken;
    std::int64_t seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    held -= taken;
    budget.give(taken);
  });
  EXPECT_LE(most.load(), 100);
  EXPECT_EQ(budget.take(100), 100) << "everything given back";
}

struct Numbered {
  int number = 0;
  int result = 0;
};

TEST(Parallel, OrderedWorkHandsChunksOnInTheOrderTheyCame) {
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    std::vector<int> emitted;
    {
      OrderedWork<Numbered> work(
          threads,
          [](Numbered& chunk) {
            // Later chunks often finish first.
            std::this_thread::sleep_for(std::chrono::microseconds((50 - chunk.number % 50) * 20));
            chunk.result = chunk.number * 3;
          },
          [&emitted](Numbered& chunk) { emitted.push_back(chunk.result); });
      for (int n = 0; n < 200; ++n) {
        work.next().number = n;
        work.submit();
      }
      work.finish();
    }
    ASSERT_EQ(emitted.size(), 200u);
    for (int n = 0; n < 200; ++n) {
      ASSERT_EQ(emitted[static_cast<std::size_t>(n)], n * 3) << n;
    }
  }
}

}  // namespace
}  // namespace zarn::sdtool::testing
