// A one-line progress bar on stderr while a long file is worked through; silent unless
// stderr is a terminal.
#pragma once

#include <cstdint>

namespace zarn::sdtool {

class Progress {
 public:
  explicit Progress(std::int64_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void advanceTo(std::int64_t done);

 private:
  std::int64_t total_;
  bool shown_;
  int lastPercent_ = -1;
};

}  // namespace zarn::sdtool
