// A recording opened for reading that is closed whatever way the caller leaves.
#pragma once

#include <string>

#include "platform/file_input.h"

namespace zarn::sdtool {

class OpenInput {
 public:
  OpenInput() = default;
  explicit OpenInput(const std::string& path) { platform::openInput(path, file_); }
  ~OpenInput() {
    if (file_.isOpen()) {
      platform::closeInput(file_);
    }
  }
  OpenInput(const OpenInput&) = delete;
  OpenInput& operator=(const OpenInput&) = delete;
  platform::InputFile& file() { return file_; }

 private:
  platform::InputFile file_;
};

}  // namespace zarn::sdtool
