// Work on every core, the one way the tools run it: the core count, a loop over indexes on
// several threads, a budget that bounds what workers hold at once, and OrderedWork, which
// works on chunks on several threads and hands the finished chunks on in the order they
// came, one at a time, on whichever working thread finds the next one finished (so writing
// overlaps reading): the output is byte for byte what one thread would write, while memory
// stays bounded by the chunks in flight.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zarn::sdtool {

template <class Chunk>
class OrderedWork {
 public:
  using Work = std::function<void(Chunk&)>;  // fills the chunk's result from the rest
  // Hands the result on, in submission order, never on two threads at once.
  using Emit = std::function<void(Chunk&)>;

  // With 1 thread everything runs on the caller's thread. By default two chunks a thread are
  // in flight: enough that no thread waits for the writer, few enough to bound memory.
  // Large chunks may ask for `spareChunks` beyond one a thread instead: each chunk's memory
  // is new to the process when first used, so fewer chunks touch fewer new pages.
  OrderedWork(int threads, Work work, Emit emit,
              std::optional<std::size_t> spareChunks = std::nullopt)
      : work_(std::move(work)),
        emit_(std::move(emit)),
        mostInFlight_(static_cast<std::size_t>(threads) +
                      spareChunks.value_or(static_cast<std::size_t>(threads))) {
    if (threads > 1) {
      threads_.reserve(static_cast<std::size_t>(threads));
      for (int i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { run(); });
      }
    }
  }

  ~OrderedWork() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    workArrived_.notify_all();
    for (std::thread& thread : threads_) {
      thread.join();
    }
  }

  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // A chunk to fill; it may be a reused one, so the caller clears what it needs.
  Chunk& next() {
    if (!filling_) {
      const std::lock_guard lock(mutex_);
      if (spare_.empty()) {
        filling_ = std::make_unique<Slot>();
      } else {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    filling_->done = false;
    return filling_->chunk;
  }

  // Hands the chunk from next() over; waits while too many are in flight.
  void submit() {
    if (threads_.empty()) {
      work_(filling_->chunk);
      emit_(filling_->chunk);
      return;  // the one slot is reused as it is
    }
    std::unique_lock lock(mutex_);
    Slot* slot = filling_.get();
    inFlight_.push_back(std::move(filling_));
    waiting_.push_back(slot);
    workArrived_.notify_one();
    waitForAtMost(lock, mostInFlight_ - 1);
  }

  // Waits until every chunk is emitted. Rethrows what a working thread threw.
  void finish() {
    if (threads_.empty()) {
      return;
    }
    std::unique_lock lock(mutex_);
    waitForAtMost(lock, 0);
  }

 private:
  struct Slot {
    Chunk chunk;
    bool done = false;
  };

  void waitForAtMost(std::unique_lock<std::mutex>& lock, std::size_t inFlight) {
    for (;;) {
      if (failure_) {
        std::rethrow_exception(failure_);
      }
      if (inFlight_.size() <= inFlight) {
        return;
      }
      chunkDone_.wait(lock);
    }
  }

  // Emits the finished chunks at the front, unless another thread is already doing so: that
  // one sees the chunk just finished before it stops.
  void emitFinished(std::unique_lock<std::mutex>& lock) {
    if (emitting_) {
      return;
    }
    emitting_ = true;
    while (!failure_ && !stopping_ && !inFlight_.empty() && inFlight_.front()->done) {
      std::unique_ptr<Slot> slot = std::move(inFlight_.front());
      inFlight_.pop_front();
      // Written without the lock, so the other threads go on working meanwhile.
      lock.unlock();
      try {
        emit_(slot->chunk);
      } catch (...) {
        lock.lock();
        failure_ = std::current_exception();
        break;
      }
      lock.lock();
      spare_.push_back(std::move(slot));
      chunkDone_.notify_all();
    }
    emitting_ = false;
    chunkDone_.notify_all();
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      workArrived_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) {
        return;
      }
      Slot* slot = waiting_.front();
      waiting_.pop_front();
      lock.unlock();
      try {
        work_(slot->chunk);
      } catch (...) {
        lock.lock();
        failure_ = std::current_exception();
        chunkDone_.notify_all();
        continue;
      }
      lock.lock();
      slot->done = true;
      emitFinished(lock);
    }
  }

  Work work_;
  Emit emit_;
  std::size_t mostInFlight_;
  std::unique_ptr<Slot> filling_;
  std::deque<std::unique_ptr<Slot>> inFlight_;  // in submission order
  std::deque<Slot*> waiting_;                   // submitted, not yet taken by a thread
  std::vector<std::unique_ptr<Slot>> spare_;
  std::mutex mutex_;
  std::condition_variable workArrived_;
  std::condition_variable chunkDone_;
  bool stopping_ = false;
  bool emitting_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

// The threads to use when the user names none (0): one a core.
int threadsOfThisMachine();
unsigned threadsOr(unsigned asked);

// Runs task(i) for every i below count, spread over `threads` threads (0: every core), the
// caller's among them.
void forEachIndexInParallel(std::size_t count, unsigned threads,
                            const std::function<void(std::size_t)>& task);

// Work handed to threads of its own so that the hand goes on meanwhile (writing that waits on
// the disk, say): at most `waiting` items wait at once, hand() blocking beyond that; items
// run in no set order. finish() (or the destructor) waits until every item handed has run;
// the first exception an item threw comes out of finish().
class HandedWork {
 public:
  HandedWork(unsigned threads, std::size_t waiting);
  ~HandedWork();
  HandedWork(const HandedWork&) = delete;
  HandedWork& operator=(const HandedWork&) = delete;

  void hand(std::function<void()> item);
  void finish();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> items_;
  std::size_t running_ = 0;
  const std::size_t waiting_;
  bool finishing_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

// Lets workers take a share of a whole (bytes of memory, say) only while it is free; a share
// larger than the whole takes all of it, so it is worked on alone.
class WorkBudget {
 public:
  explicit WorkBudget(std::int64_t whole) : free_(whole), whole_(whole) {}

  // Waits until `wanted` (at most the whole) is free; returns what was taken.
  std::int64_t take(std::int64_t wanted);
  void give(std::int64_t taken);

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::int64_t free_;
  const std::int64_t whole_;
};

// A share of a budget, taken for as long as it lives.
class BudgetShare {
 public:
  BudgetShare(WorkBudget& budget, std::int64_t wanted)
      : budget_(budget), taken_(budget.take(wanted)) {}
  ~BudgetShare() { budget_.give(taken_); }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;

 private:
  WorkBudget& budget_;
  std::int64_t taken_;
};

}  // namespace zarn::sdtool
