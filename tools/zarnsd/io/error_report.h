// The one way zarnsd says what went wrong: a line on stderr, "zarnsd: FILE: what" (or
// "zarnsd: what" without a file), its bytes shown as fileNameText shows names, whole even
// when several threads report at once.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace zarn::sdtool {

void reportError(const std::string& file, const std::string& what);

// The reports of a run that goes on after a failure (archive): each said at once, and
// whether any of them is to make the run fail.
class RunReports {
 public:
  void say(const std::string& file, const std::string& what, bool failure) {
    reportError(file, what);
    if (failure) {
      failed_.store(true);
      const std::lock_guard lock(mutex_);
      firstFailures_.emplace(file, what);
    }
  }
  // A failure already said elsewhere.
  void fail() { failed_.store(true); }
  bool failed() const { return failed_.load(); }
  // The first failure said of `file`, empty when none was: why it was not archived.
  std::string firstFailureOf(const std::string& file) const {
    const std::lock_guard lock(mutex_);
    const auto found = firstFailures_.find(file);
    return found == firstFailures_.end() ? std::string() : found->second;
  }

 private:
  std::atomic<bool> failed_{false};
  mutable std::mutex mutex_;
  std::map<std::string, std::string> firstFailures_;
};

}  // namespace zarn::sdtool
