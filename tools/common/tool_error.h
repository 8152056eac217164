// The failures a command reports: the file it concerns and what is wrong, shown as a single
// line on stderr. A ToolError ends the command with status 1, a UsageError (a command line
// that asks for something that does not apply) with status 2.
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

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The exit statuses of every command.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailed = 1;  // a file would not import, or the command failed
inline constexpr int kExitUsage = 2;   // unknown command or option, bad value, option not applying

}  // namespace zarn::sdtool
