// The one way zarnsd says what went wrong: a line on stderr, "zarnsd: FILE: what" (or
// "zarnsd: what" without a file), its bytes shown as fileNameText shows names, whole even
// when several threads report at once.
#pragma once

#include <atomic>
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
    }
  }
  // A failure already said elsewhere.
  void fail() { failed_.store(true); }
  bool failed() const { return failed_.load(); }

 private:
  std::atomic<bool> failed_{false};
};

}  // namespace zarn::sdtool
