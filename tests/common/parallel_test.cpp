// Work on every core: each index once whatever the threads, a budget that lets a share
// larger than the whole through alone, and ordered work that hands chunks on in the order
// they came however long each takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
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

// Handed work lets the hand go on while the items wait on something slow, never holds more
// than it may, runs every item before finish() returns, and passes on the first failure.
TEST(Parallel, HandedWorkRunsEveryItemWithinItsBoundAndPassesOnAFailure) {
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    std::atomic<int> ran{0};
    std::atomic<int> inHand{0};
    std::atomic<int> mostInHand{0};
    constexpr std::size_t kWaiting = 2;
    HandedWork work(threads, kWaiting);
    for (int i = 0; i < 40; ++i) {
      const int now = ++inHand;
      mostInHand = std::max(mostInHand.load(), now);
      work.hand([&] {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        --inHand;
        ++ran;
      });
    }
    work.finish();
    EXPECT_EQ(ran.load(), 40);
    // Waiting items, those running, and the one being handed.
    EXPECT_LE(mostInHand.load(), static_cast<int>(kWaiting + threads + 1));
  }
  HandedWork failing(2, 4);
  std::atomic<int> ran{0};
  for (int i = 0; i < 10; ++i) {
    failing.hand([&ran, i] {
      ++ran;
      if (i == 3) {
        throw std::runtime_error("item 3");
      }
    });
  }
  EXPECT_THROW(failing.finish(), std::runtime_error);
  EXPECT_EQ(ran.load(), 10);
}

}  // namespace
}  // namespace zarn::sdtool::testing
