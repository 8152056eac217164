// Where an output goes: what stands at the destination is never harmed, whatever it is
// (a file to keep, a device, a FIFO, a symlink, a folder), and an interrupted command leaves
// nothing half-written behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "sd_fixture.h"
#include "zarnsd_run.h"

namespace zarn::sdtool::testing {
namespace {

namespace fx = fixture;
namespace fs = std::filesystem;

std::string writeRecording(const fx::TempDir& dir, std::int32_t records = 50) {
  const auto path = dir / "in.sd";
  fx::writeBytes(path, fx::makeFile(fx::SdFields{}, fx::makeRecords(records, 5)));
  return path.string();
}

// What a plain export to a fresh file writes, to compare other destinations with.
std::string exportedBytes(const fx::TempDir& dir, const std::string& input,
                          const std::string& format) {
  const auto reference = dir / ("reference." + format);
  fs::remove(reference);
  const RunResult run =
      runZarnsd({"export", input, "-f", format, "-o", reference.string()}, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return readFile(reference);
}

std::vector<std::string> hiddenTemporaries(const fs::path& folder) {
  std::vector<std::string> found;
  for (const std::string& name : entriesOf(folder)) {
    if (name.find(".part-") != std::string::npos) {
      found.push_back(name);
    }
  }
  return found;
}

mode_t modeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode;
}

TEST(ZarnsdOutput, AnExistingFileIsKeptUnlessForcedAndThenKeepsItsMode) {
  fx::TempDir dir;
  const std::string input = writeRecording(dir);
  const auto out = dir / "out.csv";
  fx::writeBytes(out, {'o', 'l', 'd'});
  ASSERT_EQ(chmod(out.c_str(), 0600), 0);

  const RunResult refused =
      runZarnsd({"export", input, "-f", "csv", "-o", out.string()}, dir.path());
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "zarnsd: " + out.string() + ": exists; give --force to replace it\n");
  EXPECT_EQ(readFile(out), "old");

  const RunResult forced =
      runZarnsd({"export", input, "-f", "csv", "-o", out.string(), "--force"}, dir.path());
  ASSERT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(readFile(out), exportedBytes(dir, input, "csv"));
  EXPECT_EQ(modeOf(out) & 07777, 0600u);
  EXPECT_TRUE(hiddenTemporaries(dir.path()).empty());
}

// A replaced file keeps its mode bit for bit, also the bits a umask of 022 would clear from a
// new file.
TEST(ZarnsdOutput, AReplacedFileKeepsItsModeWhateverTheUmask) {
  fx::TempDir dir;
  const std::string input = writeRecording(dir);
  const auto out = dir / "out.csv";
  for (const mode_t mode : {mode_t{0664}, mode_t{0666}, mode_t{0640}, mode_t{0604}}) {
    SCOPED_TRACE(mode);
    fx::writeBytes(out, {'o', 'l', 'd'});
    ASSERT_EQ(chmod(out.c_str(), mode), 0);
    const RunResult forced = runShell(
        "umask 022; \"$ZARNSD\" export '" + input + "' -f csv --force -o '" + out.string() + "'",
        dir.path());
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(readFile(out), exportedBytes(dir, input, "csv"));
    EXPECT_EQ(modeOf(out) & 07777, mode);
  }
}

// Under a file-size limit the last bytes, written when the output is completed, do not fit:
// the command fails and the file it was to replace is as it was, with nothing left beside it.
TEST(ZarnsdOutput, AFinalWriteThatFailsLeavesTheReplacedFileAsItWas) {
  fx::TempDir dir;
  const std::string input = writeRecording(dir, 400);  // CSV and f32 far below one write
  const auto out = dir / "out";
  for (const std::string format : {"csv", "f32"}) {
    SCOPED_TRACE(format);
    ASSERT_GT(exportedBytes(dir, input, format).size(), 4096u);
    fx::writeBytes(out, {'o', 'l', 'd'});
    // Ignored, SIGXFSZ turns into a failed write (EFBIG) for the tool to report.
    const RunResult limited = runShell("trap '' XFSZ; ulimit -f 4; \"$ZARNSD\" export '" + input +
                                           "' -f " + format + " --force -o '" + out.string() + "'",
                                       dir.path());
    EXPECT_EQ(limited.exitCode, 1);
    EXPECT_NE(limited.err.find("zarnsd: " + out.string() + ": "), std::string::npos) << limited.err;
    EXPECT_EQ(readFile(out), "old");
    EXPECT_TRUE(hiddenTemporaries(dir.path()).empty());
  }
}

TEST(ZarnsdOutput, ASymlinkIsFollowedAndStays) {
  fx::TempDir dir;
  const std::string input = writeRecording(dir);
  fs::create_directory(dir / "real");
  fx::writeBytes(dir / "real" / "target.f32", {'o', 'l', 'd'});
  fs::create_symlink("real/target.f32", dir / "link.f32");
  fs::create_symlink("real/new.f32", dir / "dangling.f32");
  for (const char* link : {"link.f32", "dangling.f32"}) {
    SCOPED_TRACE(link);
    const RunResult run = runZarnsd(
        {"export", input, "-f", "f32", "-o", (dir / link).string(), "--force"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(dir / link));
    EXPECT_EQ(readFile(dir / link), exportedBytes(dir, input, "f32"));
  }
  EXPECT_TRUE(hiddenTemporaries(dir / "real").empty());
  EXPECT_TRUE(hiddenTemporaries(dir.path()).empty());
}

TEST(ZarnsdOutput, DevicesAndFifosAreWrittenInPlaceNeverReplaced) {
  fx::TempDir dir;
  const std::string input = writeRecording(dir);
  // A full device: the write fails, the command says so, the device stays a device.
  const RunResult full = runZarnsd({"export", input, "-f", "csv", "-o", "/dev/full"}, dir.path());
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_EQ(full.err, "zarnsd: /dev/full: cannot write the output: No space left on device\n");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  const RunResult null = runZarnsd({"export", input, "-f", "f32", "-o", "/dev/null"}, dir.path());
  EXPECT_EQ(null.exitCode, 0) << null.err;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // A FIFO: its reader gets the same bytes as a file would; the FIFO stays.
  const auto fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const RunResult piped = runShell("cat '" + fifo.string() + "' > '" + (dir / "copy").string() +
                                       "' &\n\"$ZARNSD\" export '" + input + "' -f csv -o '" +
                                       fifo.string() + "'\nstatus=$?\nwait\nexit $status\n",
                                   dir.path());
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(readFile(dir / "copy"), exportedBytes(dir, input, "csv"));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(hiddenTemporaries(dir.path()).empty());
}

TEST(ZarnsdOutput, StandardOutputAndAReaderThatStopsEarly) {
  fx::TempDir dir;
  const std::string input = writeRecording(dir, 40000);
  const RunResult whole = runZarnsd({"export", input, "-f", "csv", "-o", "-"}, dir.path());
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_EQ(whole.out, exportedBytes(dir, input, "csv"));
  // Far more than a pipe holds, read for a few lines only: a quiet end with status 0.
  const RunResult head = runShell("\"$ZARNSD\" export '" + input +
                                      "' -f csv -o - | head -n 3 >/dev/null\n"
                                      "exit ${PIPESTATUS[0]}\n",
                                  dir.path());
  EXPECT_EQ(head.exitCode, 0);
  EXPECT_EQ(head.err, "");
  EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"in.sd", "reference.csv"}));
}

TEST(ZarnsdOutput, DestinationsThatCannotBeWrittenAreRefusedBeforeTheWork) {
  fx::TempDir dir;
  const std::string input = writeRecording(dir);
  fs::create_directory(dir / "folder");
  fs::create_directory(dir / "locked");
  ASSERT_EQ(chmod((dir / "locked").c_str(), 0500), 0);
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::string folder = (dir / "folder").string();
  const std::string locked = (dir / "locked" / "x.svg").string();
  std::vector<Case> cases = {
      {{"export", input, "-f", "csv", "-o", folder, "--force"}, folder + ": is a folder"},
      {{"plot", input, "-o", folder}, folder + ": is a folder"},
      {{"gen", "-o", folder, "--records", "5", "--force"}, folder + ": is a folder"},
  };
  // Root writes anywhere, so the locked folder only tells for other users.
  if (geteuid() != 0) {
    cases.push_back(
        {{"plot", input, "-o", locked}, locked + ": cannot create the output: Permission denied"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const RunResult run = runZarnsd(c.arguments, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "zarnsd: " + c.error + "\n");
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_TRUE(fs::is_empty(dir / "locked"));
  }
  chmod((dir / "locked").c_str(), 0700);
}

// Starts a command, waits until its temporary exists, signals it and checks that it ended
// by the signal with nothing left beside the destination. While the command is stopped
// the temporary's mode is read: it has the final one from the start.
void interruptAndCheck(const std::vector<std::string>& arguments, const fs::path& folder,
                       int signalNumber, mode_t expectedMode) {
  const auto before = entriesOf(folder);
  const int pid = startZarnsd(arguments);
  std::vector<std::string> temporaries;
  for (int i = 0; i < 20000 && temporaries.empty(); ++i) {
    temporaries = hiddenTemporaries(folder);
    if (temporaries.empty()) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  kill(pid, SIGSTOP);
  temporaries = hiddenTemporaries(folder);
  if (temporaries.empty()) {
    kill(pid, SIGKILL);
    waitForSignal(pid);
    FAIL() << "the command ended before it could be interrupted";
  }
  EXPECT_EQ(modeOf(folder / temporaries[0]) & 07777, expectedMode);
  kill(pid, signalNumber);
  kill(pid, SIGCONT);
  EXPECT_EQ(waitForSignal(pid), signalNumber);
  EXPECT_EQ(entriesOf(folder), before);
}

TEST(ZarnsdOutput, AnInterruptedCommandLeavesNoTemporary) {
  fx::TempDir dir;
  const mode_t umaskWas = umask(022);
  umask(umaskWas);
  // Far more than finishes before the signal: a 1.5 GB recording, a long CSV.
  interruptAndCheck({"gen", "-o", (dir / "big.sd").string(), "--records", "100000000"}, dir.path(),
                    SIGINT, 0666 & ~umaskWas);
  const std::string input = writeRecording(dir, 2000000);
  fx::writeBytes(dir / "private.csv", {'k', 'e', 'e', 'p'});
  ASSERT_EQ(chmod((dir / "private.csv").c_str(), 0600), 0);
  interruptAndCheck({"export", input, "-f", "csv", "--threads", "1", "--force", "-o",
                     (dir / "private.csv").string()},
                    dir.path(), SIGTERM, 0600);
  EXPECT_EQ(readFile(dir / "private.csv"), "keep");
}

TEST(ZarnsdOutput, AFileThatAppearsWhileTheOutputIsWrittenIsKept) {
  fx::TempDir dir;
  const std::string input = writeRecording(dir, 2000000);
  const auto out = dir / "out.csv";
  const int pid = startZarnsd({"export", input, "-f", "csv", "--threads", "1", "-o", out.string()});
  for (int i = 0; i < 20000 && hiddenTemporaries(dir.path()).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, SIGSTOP);
  // Written by someone else meanwhile: the export must not replace it.
  fx::writeBytes(out, {'t', 'h', 'e', 'i', 'r', 's'});
  kill(pid, SIGCONT);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(readFile(out), "theirs");
  EXPECT_TRUE(hiddenTemporaries(dir.path()).empty());
}

// The system calls that put files in place, as the tracer saw them: fsync with the path of
// its descriptor, rename and mkdir with theirs, in the order made.
struct Call {
  std::string name;
  fs::path path;
  fs::path to;  // for rename
};

std::vector<Call> tracedCalls(const fs::path& trace) {
  const std::regex fsync(R"re(fsync\(\d+<([^>]*)>\) *= 0)re");
  const std::regex rename(
      R"re(rename(?:at2?)?\((?:AT_FDCWD<[^>]*>, )?"([^"]*)", (?:AT_FDCWD<[^>]*>, )?"([^"]*)")re");
  const std::regex mkdir(R"re(mkdir\("([^"]*)", \d+\) = 0)re");
  // Threads' calls interleave: a call cut by another thread's ("<unfinished ...>") is taken
  // whole where it ends ("<... fsync resumed>").
  const std::regex unfinished(R"re(^(\d+) +(.*) <unfinished \.\.\.>$)re");
  const std::regex resumed(R"re(^(\d+) +<\.\.\. \w+ resumed>(.*)$)re");
  std::map<std::string, std::string> begun;
  std::vector<Call> calls;
  std::istringstream lines(readFile(trace));
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, unfinished)) {
      begun[match[1].str()] = match[2].str();
      continue;
    }
    if (std::regex_search(line, match, resumed)) {
      line = begun[match[1].str()] + match[2].str();
    }
    if (std::regex_search(line, match, fsync)) {
      calls.push_back({"fsync", match[1].str(), {}});
    } else if (std::regex_search(line, match, rename)) {
      calls.push_back({"rename", match[1].str(), match[2].str()});
    } else if (std::regex_search(line, match, mkdir)) {
      calls.push_back({"mkdir", match[1].str(), {}});
    }
  }
  return calls;
}

// A file reported as written is on the disk: its bytes flushed before the rename that puts
// it in place, its folder's entry after it, and every folder made for it flushed into its
// parent, before the command ends.
TEST(ZarnsdOutput, AFileIsOnTheDiskBeforeTheCommandSaysItIsWritten) {
  if (system("strace -V >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs strace";
  }
  fx::TempDir dir;
  const std::string input = writeRecording(dir, 300);
  const fs::path card = dir / "card";
  fs::create_directories(card);
  fs::copy_file(input, card / "F1.sd");
  const std::vector<std::vector<std::string>> commands = {
      {"export", input, "-f", "csv", "-o", (dir / "new/out.csv").string()},
      {"archive", card.string(), "-o", (dir / "sds").string(), "--threads", "2"},
  };
  fs::create_directories(dir / "new");
  for (const auto& arguments : commands) {
    SCOPED_TRACE(arguments.front());
    const fs::path trace = dir / "trace";
    // The leak checker of a sanitizer build cannot run under the tracer; the other tests
    // check for leaks.
    std::string line =
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
        "strace -f -y -qq -e trace=fsync,rename,renameat,renameat2,mkdir -o '" +
        trace.string() + "' \"$ZARNSD\"";
    for (const std::string& argument : arguments) {
      line += " '" + argument + "'";
    }
    const RunResult run = runShell(line, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<Call> calls = tracedCalls(trace);
    std::size_t renames = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const auto flushedBefore = [&](const fs::path& path) {
        return std::any_of(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(i),
                           [&](const Call& c) { return c.name == "fsync" && c.path == path; });
      };
      const auto flushedAfter = [&](const fs::path& path) {
        return std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(i), calls.end(),
                           [&](const Call& c) { return c.name == "fsync" && c.path == path; });
      };
      if (calls[i].name == "rename") {
        ++renames;
        EXPECT_TRUE(flushedBefore(calls[i].path)) << calls[i].to << ": not flushed before";
        EXPECT_TRUE(flushedAfter(calls[i].to.parent_path())) << calls[i].to << ": folder";
      } else if (calls[i].name == "mkdir" && calls[i].path.filename() != ".zarnsd") {
        EXPECT_TRUE(flushedAfter(calls[i].path.parent_path())) << calls[i].path;
      }
    }
    EXPECT_GT(renames, 0u) << readFile(trace);
  }
}

}  // namespace
}  // namespace zarn::sdtool::testing
