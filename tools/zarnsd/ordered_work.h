// Formats chunks of samples as text on several threads and hands the texts back in the
// order the chunks came, on the caller's thread: the output is byte for byte what one
// thread would write, while memory stays bounded by the chunks in flight.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zarn::sdtool {

struct TextChunk {
  std::int64_t firstRecord = 0;
  std::int32_t records = 0;
  std::vector<float> values;  // five a record
  // The chunk's text is the first textLength bytes; the string only grows, so a reused
  // chunk is not cleared again byte by byte.
  std::string text;
  std::size_t textLength = 0;
};

class OrderedWork {
 public:
  using Format = std::function<void(TextChunk&)>;  // fills the text from the rest
  using Emit = std::function<void(std::string_view)>;

  // With 1 thread everything runs on the caller's thread.
  OrderedWork(int threads, Format format, Emit emit);
  ~OrderedWork();
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // A chunk to fill; it may be a reused one, so the caller clears what it needs.
  TextChunk& next();
  // Hands the chunk from next() over; emits every finished chunk at the front.
  void submit();
  // Emits the rest. Rethrows what a formatting thread threw.
  void finish();

 private:
  struct Slot {
    TextChunk chunk;
    bool done = false;
  };

  void work();
  void emitFinished(std::unique_lock<std::mutex>& lock, std::size_t keepAtMost);

  Format format_;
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
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

// The threads to use when the user names none: one a core.
int threadsOfThisMachine();

}  // namespace zarn::sdtool
