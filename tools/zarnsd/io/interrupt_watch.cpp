/*
 * Blocks the ending signals in the constructing thread and has a helper thread collect the first
 * one into signal_.
 */
#include "zarnsd/io/interrupt_watch.h"

#include <pthread.h>
#include <signal.h>

#include <ctime>

#include "common/temporary_files.h"

namespace zarn::sdtool {

InterruptWatch::InterruptWatch() {
  const sigset_t signals = tools::endingSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  watcher_ = std::jthread([this, signals] {
    // Waiting at most 50 ms at a time lets the thread notice done_, so the destructor's join
    // returns soon.
    const timespec pause{0, 50'000'000};
    while (!done_.load()) {
      const int caught = sigtimedwait(&signals, nullptr, &pause);
      if (caught > 0) {
        signal_.store(caught);
        return;
      }
    }
  });
}

InterruptWatch::~InterruptWatch() {
  done_.store(true);
  watcher_.join();
  const sigset_t signals = tools::endingSignals();
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

}  // namespace zarn::sdtool
