// A one-line progress bar on stderr while long work goes on; silent unless stderr is a
// terminal, and shown only once the work has lasted a second, so that a short command
// prints nothing. The bar fits the terminal's width. Safe to advance from several threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace zarn::sdtool {

class Progress {
 public:
  explicit Progress(std::int64_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void advanceTo(std::int64_t done);
  // Adds to what is done; for workers that each know only their own share.
  void advanceBy(std::int64_t more);

 private:
  void draw(std::int64_t done);

  std::int64_t total_;
  bool terminal_;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::int64_t done_ = 0;
  int lastPercent_ = -1;
  bool drawn_ = false;
};

// The text of the bar at `percent` for a terminal of `columns` columns: always shorter than
// the width (a line as wide as the terminal would wrap on some); the percent alone on a
// narrow one, nothing on one narrower still.
std::string progressLine(int percent, int columns);

}  // namespace zarn::sdtool
