#include "zarnsd/io/progress.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zarn::sdtool {
namespace {

// Below this many records a command finishes before a bar would be read.
constexpr std::int64_t kSmallestShown = 200000;
constexpr int kBarWidth = 40;

bool stderrIsTerminal() {
#ifdef _WIN32
  return _isatty(2) != 0;
#else
  return isatty(2) != 0;
#endif
}

}  // namespace

Progress::Progress(std::int64_t total)
    : total_(total), shown_(total >= kSmallestShown && stderrIsTerminal()) {}

Progress::~Progress() {
  if (shown_ && lastPercent_ >= 0) {
    std::fputs("\r\033[K", stderr);
  }
}

void Progress::advanceTo(std::int64_t done) {
  if (!shown_) {
    return;
  }
  const int percent = static_cast<int>(done * 100 / total_);
  if (percent == lastPercent_) {
    return;
  }
  lastPercent_ = percent;
  const int filled = percent * kBarWidth / 100;
  std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
               kBarWidth - filled, "", percent);
  std::fflush(stderr);
}

}  // namespace zarn::sdtool
