// One archive run at a time in a ROOT: a run holds an exclusive lock on ROOT/.zarnsd/lock
// from before it reads the first day file until after it renames the last one into place, so
// that two runs into one ROOT give the archive that one run after the other gives. The lock
// is the kernel's (flock): it goes with the process, however that ends.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

namespace zarn::sdtool {

class RootLock {
 public:
  // Makes ROOT and ROOT/.zarnsd when missing, then takes the lock, waiting up to `wait` for
  // another run to let it go; `waiting` is called once when it must wait. Throws ToolError
  // naming the lock file when the wait runs out, `stopped` returns true, or the lock cannot
  // be taken.
  RootLock(const std::filesystem::path& root, std::chrono::seconds wait,
           const std::function<void()>& waiting, const std::function<bool()>& stopped);
  ~RootLock();
  RootLock(const RootLock&) = delete;
  RootLock& operator=(const RootLock&) = delete;

 private:
  int descriptor_ = -1;
};

// The folder inside ROOT that holds the lock: the archive's own, never a day file's.
inline constexpr char kRootLockFolder[] = ".zarnsd";

}  // namespace zarn::sdtool
