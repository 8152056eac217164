// The one kind of failure a command reports: the file it concerns and what is wrong, shown
// as a single line on stderr.
#pragma once

#include <stdexcept>
#include <string>

namespace zarn::sdtool {

class ToolError : public std::runtime_error {
 public:
  ToolError(std::string file, const std::string& what)
      : std::runtime_error(what), file_(std::move(file)) {}
  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

}  // namespace zarn::sdtool
