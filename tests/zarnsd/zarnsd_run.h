// Runs the zarnsd program built next to the tests and captures what it says.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zarn::sdtool::testing {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Arguments are quoted for the shell; `workDir` holds the captured streams.
RunResult runZarnsd(const std::vector<std::string>& arguments,
                    const std::filesystem::path& workDir);

// Runs `script` with bash, the tool's path in $ZARNSD; the exit status is the script's.
RunResult runShell(const std::string& script, const std::filesystem::path& workDir);

// Starts the tool without waiting, its streams to /dev/null; returns the process id.
int startZarnsd(const std::vector<std::string>& arguments);

// Waits for a started tool; the signal that ended it, or 0 when it exited.
int waitForSignal(int pid);

std::string readFile(const std::filesystem::path& path);

// Names of the entries of a directory, sorted.
std::vector<std::string> entriesOf(const std::filesystem::path& directory);

}  // namespace zarn::sdtool::testing
