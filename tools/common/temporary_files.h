// The temporaries a tool is writing, removed when SIGINT, SIGTERM or SIGHUP ends it, so an
// interrupted command leaves no half-written file beside its destination.
//
// The registry is a fixed table of path buffers: the handler only reads it and calls
// unlink, both safe inside a signal handler; it then re-raises the signal with its default
// action, so the exit status still says how the process ended.
#pragma once

#include <string>

namespace zarn::tools {

// At most this many temporaries are open at once; more throw std::length_error.
inline constexpr int kMostTemporaries = 8;

// Registers `path` for removal on a signal and returns its slot. Installs the handlers on
// first use. Throws std::length_error when the path or the table is full.
int registerTemporary(const std::string& path);

// Forgets a slot: the temporary was renamed into place or removed by its owner.
void releaseTemporary(int slot);

}  // namespace zarn::tools
