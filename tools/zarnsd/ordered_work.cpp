/*
 * Formats chunks on several threads and emits them in the order they were submitted. The caller
 * fills the chunk from next(), hands it over with submit() and ends with finish(); emitting
 * happens on the caller's thread, inside those last two. One mutex guards the queues, the done
 * flags and the failure. With one thread or fewer, submit() formats and emits directly.
 */
#include "ordered_work.h"

namespace zarn::sdtool {

int threadsOfThisMachine() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

OrderedWork::OrderedWork(int threads, Format format, Emit emit)
    : format_(std::move(format)),
      emit_(std::move(emit)),
      // Enough chunks that no thread waits for the writer, few enough to bound memory.
      mostInFlight_(static_cast<std::size_t>(threads) * 2) {
  if (threads > 1) {
    threads_.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) {
      threads_.emplace_back([this] { work(); });
    }
  }
}

// Chunks still waiting are dropped, since work() tests stopping_ first; only finish() ensures that
// all are emitted.
OrderedWork::~OrderedWork() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workArrived_.notify_all();
  for (std::thread& thread : threads_) {
    thread.join();
  }
}

TextChunk& OrderedWork::next() {
  if (!filling_) {
    const std::lock_guard lock(mutex_);
    if (spare_.empty()) {
      filling_ = std::make_unique<Slot>();
    } else {
      filling_ = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  // A reused slot still says done from its last round and would be emitted before it was
  // formatted.
  filling_->done = false;
  return filling_->chunk;
}

void OrderedWork::submit() {
  if (threads_.empty()) {
    format_(filling_->chunk);
    emit_({filling_->chunk.text.data(), filling_->chunk.textLength});
    return;  // the one slot is reused as it is
  }
  std::unique_lock lock(mutex_);
  // Taken before the move: the slot stays at its address while inFlight_ owns it.
  Slot* slot = filling_.get();
  inFlight_.push_back(std::move(filling_));
  waiting_.push_back(slot);
  workArrived_.notify_one();
  // With 4 threads the limit is 8, so this blocks until at most 7 remain, leaving room for the
  // next chunk.
  emitFinished(lock, mostInFlight_ - 1);
}

void OrderedWork::finish() {
  if (threads_.empty()) {
    return;
  }
  std::unique_lock lock(mutex_);
  emitFinished(lock, 0);
}

void OrderedWork::emitFinished(std::unique_lock<std::mutex>& lock, std::size_t keepAtMost) {
  for (;;) {
    // Tested before anything is emitted, so a failure also holds back finished chunks. It is not
    // cleared, so later calls throw it again.
    if (failure_) {
      std::rethrow_exception(failure_);
    }
    if (!inFlight_.empty() && inFlight_.front()->done) {
      std::unique_ptr<Slot> slot = std::move(inFlight_.front());
      inFlight_.pop_front();
      // Written without the lock, so the threads go on formatting meanwhile.
      lock.unlock();
      emit_({slot->chunk.text.data(), slot->chunk.textLength});
      lock.lock();
      spare_.push_back(std::move(slot));
      continue;
    }
    if (inFlight_.size() <= keepAtMost) {
      return;
    }
    chunkDone_.wait(lock);
  }
}

void OrderedWork::work() {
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
      format_(slot->chunk);
    } catch (...) {
      lock.lock();
      // The slot's done flag stays false, so no chunk behind it can be emitted.
      failure_ = std::current_exception();
      chunkDone_.notify_all();
      continue;
    }
    lock.lock();
    slot->done = true;
    chunkDone_.notify_all();
  }
}

}  // namespace zarn::sdtool
