// The temporaries a tool is writing, removed when SIGINT, SIGTERM or SIGHUP ends it, so an
// interrupted command leaves no half-written file beside its destination.
//
// The registry is a fixed table of path buffers: the handler only reads it and calls
// unlink, both safe inside a signal handler; it then re-raises the signal with its default
// action, so the exit status still says how the process ended.
#pragma once

#include <string>

#ifndef _WIN32
#include <signal.h>
#endif

namespace zarn::tools {

// At most this many temporaries are open at once; more throw std::length_error.
inline constexpr int kMostTemporaries = 256;

// Registers `path` for removal on a signal and returns its slot. Installs the handlers on
// first use. Throws std::length_error when the path or the table is full.
int registerTemporary(const std::string& path);

// Forgets a slot: the temporary was renamed into place or removed by its owner.
void releaseTemporary(int slot);

#ifndef _WIN32
// SIGINT, SIGTERM and SIGHUP: the signals that end a tool, remove its temporaries, and that
// a command watching for interruption waits for.
sigset_t endingSignals();
#endif

// Holds back SIGINT, SIGTERM and SIGHUP on this thread while alive (POSIX; nothing on
// Windows), so a temporary is created and registered with no signal in between: one that
// arrives meanwhile is handled, and removes the temporary, when the hold ends.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
#ifndef _WIN32
  sigset_t previous_;  // the thread's signal mask before
#endif
};

}  // namespace zarn::tools
