#include "common/temporary_files.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

namespace zarn::tools {
namespace {

constexpr std::size_t kPathBytes = 4096;
constexpr int kSignals[] = {SIGINT, SIGTERM,
#ifdef SIGHUP
                            SIGHUP
#endif
};

// The table the handler reads: a slot's path is complete before `used` turns true and is
// not touched again until `used` is false.
struct Slot {
  std::atomic<bool> used{false};
  char path[kPathBytes] = {};
};

struct Registry {
  Slot slots[kMostTemporaries];
  // Taken between threads only, the handler never takes it; a flag, not a mutex, as the
  // 32-bit Windows runtime has none.
  std::atomic_flag claiming = ATOMIC_FLAG_INIT;
  bool handlersInstalled = false;
};

Registry& registry() {
  static Registry theRegistry;
  return theRegistry;
}

void removePath(const char* path) {
#ifdef _WIN32
  _unlink(path);
#else
  unlink(path);
#endif
}

extern "C" void removeTemporariesAndReraise(int signalNumber) {
  for (Slot& slot : registry().slots) {
    if (slot.used.load()) {
      removePath(slot.path);
    }
  }
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

void installHandlers() {
  for (const int signalNumber : kSignals) {
    // A signal the caller chose to ignore (nohup, a shell's background job) stays ignored.
    if (std::signal(signalNumber, removeTemporariesAndReraise) == SIG_IGN) {
      std::signal(signalNumber, SIG_IGN);
    }
  }
}

}  // namespace

int registerTemporary(const std::string& path) {
  if (path.size() >= kPathBytes) {
    throw std::length_error("the temporary's path is too long: " + path);
  }
  Registry& r = registry();
  while (r.claiming.test_and_set(std::memory_order_acquire)) {
  }
  struct Release {
    std::atomic_flag& flag;
    ~Release() { flag.clear(std::memory_order_release); }
  } release{r.claiming};
  if (!r.handlersInstalled) {
    // Built before the handler can run, so the handler never starts the static.
    installHandlers();
    r.handlersInstalled = true;
  }
  for (int i = 0; i < kMostTemporaries; ++i) {
    Slot& slot = r.slots[i];
    if (!slot.used.load()) {
      std::memcpy(slot.path, path.c_str(), path.size() + 1);
      slot.used.store(true);
      return i;
    }
  }
  throw std::length_error("more than " + std::to_string(kMostTemporaries) +
                          " temporaries open at once");
}

#ifdef _WIN32
SignalsHeld::SignalsHeld() = default;
SignalsHeld::~SignalsHeld() = default;
#else
sigset_t endingSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signalNumber : kSignals) {
    sigaddset(&signals, signalNumber);
  }
  return signals;
}

SignalsHeld::SignalsHeld() {
  const sigset_t held = endingSignals();
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeld::~SignalsHeld() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}
#endif

void releaseTemporary(int slot) {
  if (slot >= 0 && slot < kMostTemporaries) {
    registry().slots[slot].used.store(false);
  }
}

}  // namespace zarn::tools
