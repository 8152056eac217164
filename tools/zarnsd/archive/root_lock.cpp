/*
 * Takes the archive's lock by polling flock without blocking, so that a long wait still notices
 * the deadline and `stopped`. The constructor makes the folder, opens the lock file and retries
 * until it holds the lock or throws; the destructor gives the lock back. The lock file itself
 * stays in its folder afterwards.
 */
#include "zarnsd/archive/root_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "common/tool_error.h"
#include "zarnsd/io/output_file.h"

namespace zarn::sdtool {
namespace {

namespace fs = std::filesystem;

constexpr auto kRetryPause = std::chrono::milliseconds(50);
constexpr mode_t kLockFileMode = 0666;  // less the umask: any user of the archive may lock it

fs::path lockFolderOf(const fs::path& root) {
  return root / kRootLockFolder;
}

}  // namespace

RootLock::RootLock(const fs::path& root, std::chrono::seconds wait,
                   const std::function<void()>& waiting, const std::function<bool()>& stopped) {
  makeFolders(lockFolderOf(root));
  const fs::path file = lockFolderOf(root) / "lock";
  descriptor_ = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kLockFileMode);
  if (descriptor_ < 0) {
    throw ToolError(file.string(),
                    std::string("cannot open the archive's lock: ") + std::strerror(errno));
  }
  const auto giveUp = std::chrono::steady_clock::now() + wait;
  bool said = false;
  while (flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
    // Kept at once, as close and the calls below can change errno. EWOULDBLOCK means another
    // holder and EINTR a signal; both go on waiting.
    const int failure = errno;
    if (failure != EWOULDBLOCK && failure != EINTR) {
      // The destructor does not run when a constructor throws, so each failing branch from here on
      // closes the descriptor itself.
      close(descriptor_);
      throw ToolError(file.string(),
                      std::string("cannot lock the archive: ") + std::strerror(failure));
    }
    if (stopped()) {
      close(descriptor_);
      throw ToolError(file.string(),
                      "interrupted while waiting for another archive run: nothing archived");
    }
    // Looked at only after an attempt, so a `wait` of 0 still tries the lock once.
    if (std::chrono::steady_clock::now() >= giveUp) {
      close(descriptor_);
      throw ToolError(file.string(), "another archive run still holds the archive after " +
                                         std::to_string(wait.count()) +
                                         " s: nothing archived (--wait waits longer)");
    }
    if (!said) {
      waiting();
      said = true;
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

RootLock::~RootLock() {
  // Closing the descriptor lets the lock go.
  close(descriptor_);
}

}  // namespace zarn::sdtool
