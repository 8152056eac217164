/*
 * Lets tests drive the tool named by the ZARNSD environment variable, either as a blocking run
 * through a shell or as a background process made with fork and exec. Blocking runs send the
 * streams to fixed file names in the work directory, read them back and delete them, so two runs
 * must not share a directory at the same time. The id of a background process goes to
 * waitForSignal, which also reaps it.
 */
#include "zarnsd_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zarn::sdtool::testing {
namespace {

// Inside single quotes the shell takes everything literally but the quote itself, so a quote
// closes the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

std::string toolPath() {
  const char* path = std::getenv("ZARNSD");
  if (path == nullptr) {
    throw std::runtime_error("ZARNSD is not set");
  }
  return path;
}

}  // namespace

RunResult runZarnsd(const std::vector<std::string>& arguments,
                    const std::filesystem::path& workDir) {
  const auto outPath = workDir / "zarnsd.stdout";
  const auto errPath = workDir / "zarnsd.stderr";
  std::string command = quoted(toolPath());
  for (const std::string& argument : arguments) {
    command += " " + quoted(argument);
  }
  command += " >" + quoted(outPath.string()) + " 2>" + quoted(errPath.string()) + " </dev/null";
  const int status = std::system(command.c_str());
  RunResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return result;
}

RunResult runShell(const std::string& script, const std::filesystem::path& workDir) {
  const auto scriptPath = workDir / "script.sh";
  {
    // The inner scope closes the stream, so the script is flushed to disk before bash opens it.
    std::ofstream out(scriptPath);
    out << script;
  }
  const auto outPath = workDir / "shell.stdout";
  const auto errPath = workDir / "shell.stderr";
  const std::string command = "bash " + quoted(scriptPath.string()) + " >" +
                              quoted(outPath.string()) + " 2>" + quoted(errPath.string()) +
                              " </dev/null";
  const int status = std::system(command.c_str());
  RunResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  for (const auto& path : {scriptPath, outPath, errPath}) {
    std::filesystem::remove(path);
  }
  return result;
}

int startZarnsd(const std::vector<std::string>& arguments) {
  // Resolved before the fork, so an unset ZARNSD throws in the caller and not in a second copy of
  // the test process.
  const std::string tool = toolPath();
  std::vector<std::string> argv{tool};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const pid_t pid = fork();
  if (pid == 0) {
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(devNull, 2);
    std::vector<char*> pointers;
    for (std::string& argument : argv) {
      pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    execv(tool.c_str(), pointers.data());
    // Reached only when execv fails; _exit skips the exit handlers and stdio buffers inherited
    // from the test process.
    _exit(127);
  }
  return pid;
}

int waitForSignal(int pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> entriesOf(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order, so sorting makes results comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zarn::sdtool::testing
