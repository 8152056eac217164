#include "common/parallel.h"

#include <algorithm>
#include <atomic>

namespace zarn::sdtool {

int threadsOfThisMachine() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

unsigned threadsOr(unsigned asked) {
  return asked > 0 ? asked : static_cast<unsigned>(threadsOfThisMachine());
}

void forEachIndexInParallel(std::size_t count, unsigned threads,
                            const std::function<void(std::size_t)>& task) {
  const std::size_t workers = std::min<std::size_t>(threadsOr(threads), count);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      task(i);
    }
  };
  if (workers <= 1) {
    work();
    return;
  }
  std::vector<std::jthread> pool;
  for (std::size_t w = 1; w < workers; ++w) {
    pool.emplace_back(work);
  }
  work();
}

std::int64_t WorkBudget::take(std::int64_t wanted) {
  const std::int64_t taken = std::min(wanted, whole_);
  std::unique_lock lock(mutex_);
  released_.wait(lock, [&] { return free_ >= taken; });
  free_ -= taken;
  return taken;
}

void WorkBudget::give(std::int64_t taken) {
  {
    const std::lock_guard lock(mutex_);
    free_ += taken;
  }
  released_.notify_all();
}

}  // namespace zarn::sdtool
