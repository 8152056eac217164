// SIGINT, SIGTERM and SIGHUP turned into a flag that long-running work checks: while a
// watch is alive, these signals no longer end the process at once; the work stops at its
// next check and every temporary file is removed on the way out.
#pragma once

#include <atomic>
#include <thread>

namespace zarn::sdtool {

class InterruptWatch {
 public:
  // Create before any worker thread starts: the threads inherit the blocked signals.
  InterruptWatch();
  // Restores the signals. A signal the watch took is not delivered again: signal() says it.
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  bool interrupted() const { return signal_.load() != 0; }
  int signal() const { return signal_.load(); }

 private:
  std::atomic<int> signal_{0};
  std::atomic<bool> done_{false};
  std::jthread watcher_;
};

}  // namespace zarn::sdtool
