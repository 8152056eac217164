/*
 * Runs work on several threads in three ways: a loop whose threads draw indexes from a shared
 * counter, a bounded queue served by its own threads, and a budget that makes takers wait. The
 * queue's threads and callers share one mutex and one condition variable, so each change of state
 * wakes all waiters, who recheck their own condition.
 */
#include "common/parallel.h"

#include <algorithm>
#include <atomic>
#include <utility>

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
  // Each fetch hands out a different index, so no index runs twice and a thread with quick tasks
  // simply takes more of them.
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
  // Declared after the counter and the lambda, so the jthreads join on leaving the scope while
  // both still exist.
  std::vector<std::jthread> pool;
  for (std::size_t w = 1; w < workers; ++w) {
    pool.emplace_back(work);
  }
  work();
}

// At least one place and one thread: with 0 places hand() would wait forever.
HandedWork::HandedWork(unsigned threads, std::size_t waiting)
    : waiting_(std::max<std::size_t>(waiting, 1)) {
  for (unsigned t = 0; t < std::max(threads, 1u); ++t) {
    threads_.emplace_back([this] { work(); });
  }
}

HandedWork::~HandedWork() {
  try {
    finish();
  } catch (...) {
    // A failure not asked for by finish() is the item's own to have reported.
  }
}

void HandedWork::hand(std::function<void()> item) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return items_.size() < waiting_; });
  items_.push_back(std::move(item));
  changed_.notify_all();
}

void HandedWork::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !items_.empty() || finishing_; });
    if (items_.empty()) {
      return;
    }
    std::function<void()> item = std::move(items_.front());
    items_.pop_front();
    // Counted before the lock is released, so finish() cannot see an empty queue while this item
    // is still to run.
    ++running_;
    changed_.notify_all();
    lock.unlock();
    try {
      item();
    } catch (...) {
      const std::lock_guard failed(mutex_);
      // Keeps the first failure; later ones are dropped.
      failure_ = failure_ ? failure_ : std::current_exception();
    }
    item = nullptr;  // what the item held goes before the next is taken
    lock.lock();
    --running_;
    changed_.notify_all();
  }
}

// No item may be handed over after this, as the threads are gone. A second call, such as the
// destructor's, finds nothing to wait for or join.
void HandedWork::finish() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return items_.empty() && running_ == 0; });
    finishing_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) {
      thread.join();
    }
  }
  if (failure_) {
    std::rethrow_exception(std::exchange(failure_, nullptr));
  }
}

std::int64_t WorkBudget::take(std::int64_t wanted) {
  // With a whole of 100, asking for 250 takes 100. give() must get this returned amount back, not
  // the amount asked for.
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
