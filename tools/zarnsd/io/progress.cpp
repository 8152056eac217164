/*
 * Draws a progress bar on stderr by rewriting one line in place. advanceTo() and advanceBy()
 * change the count under one mutex and call draw() with it held, which prints only when the whole
 * percent changes. Without a terminal, or with a total of zero or less, both return before
 * locking. The destructor erases a bar that was drawn.
 */
#include "zarnsd/io/progress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace zarn::sdtool {
namespace {

// Work that ends sooner is done before a bar could be read.
constexpr auto kShownAfter = std::chrono::seconds(1);
constexpr int kWidestBar = 40;
constexpr int kDefaultColumns = 80;
constexpr int kPercentWidth = 4;  // " 42%"

bool stderrIsTerminal() {
#ifdef _WIN32
  return _isatty(2) != 0;
#else
  return isatty(2) != 0;
#endif
}

// The terminal's width as it is now (it may be resized while the work goes on); COLUMNS
// where the terminal does not say, 80 where nothing does.
int terminalColumns() {
#ifndef _WIN32
  winsize size{};
  if (ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
#endif
  if (const char* columns = std::getenv("COLUMNS")) {
    char* end = nullptr;
    const long value = std::strtol(columns, &end, 10);
    // The whole of COLUMNS must be a number: "80x" or an empty value falls through to the default.
    if (end != columns && *end == '\0' && value > 0 && value < 100000) {
      return static_cast<int>(value);
    }
  }
  return kDefaultColumns;
}

}  // namespace

std::string progressLine(int percent, int columns) {
  char text[16];
  std::snprintf(text, sizeof text, "%3d%%", std::clamp(percent, 0, 100));
  const std::string number = text;
  // "[" bar "] " and the number, within columns - 1.
  const int bar = std::min(kWidestBar, columns - 1 - 3 - kPercentWidth);
  // At 80 columns the room is 72, cut to 40. At 17 it is 9, so the percent stands alone, and below
  // 5 columns nothing is returned.
  if (bar < 10) {
    return columns - 1 >= kPercentWidth ? number : "";
  }
  const int filled = std::clamp(percent, 0, 100) * bar / 100;
  return "[" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(bar - filled), ' ') + "] " + number;
}

Progress::Progress(std::int64_t total)
    : total_(total),
      terminal_(total > 0 && stderrIsTerminal()),
      start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() {
  if (drawn_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
}

void Progress::advanceTo(std::int64_t done) {
  if (!terminal_) {
    return;
  }
  const std::lock_guard lock(mutex_);
  done_ = done;
  draw(done_);
}

void Progress::advanceBy(std::int64_t more) {
  if (!terminal_) {
    return;
  }
  const std::lock_guard lock(mutex_);
  done_ += more;
  draw(done_);
}

void Progress::draw(std::int64_t done) {
  if (std::chrono::steady_clock::now() - start_ < kShownAfter) {
    return;
  }
  // total_ is above zero here, because terminal_ is false otherwise and the callers return early.
  // A count past the total stays at 100.
  const auto percent = static_cast<int>(std::clamp<std::int64_t>(done, 0, total_) * 100 / total_);
  if (percent == lastPercent_) {
    return;
  }
  lastPercent_ = percent;
  const std::string line = progressLine(percent, terminalColumns());
  // The line is erased first, so a shorter bar after a resize leaves no remains.
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace zarn::sdtool
