// The command line of `header`: the 2048-byte header the host receives, field by field.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>

#include "card/check.h"
#include "card/header_fields.h"
#include "card/header_report.h"
#include "common/tool_error.h"
#include "zarnsd/commands.h"
#include "zarnsd/io/error_report.h"

namespace zarn::sdtool {
namespace {

struct HeaderOptions {
  std::string file;
  bool received = false;
};

// A header as a host received it: a regular file of exactly 2048 bytes. The type and size
// are checked on the open file before reading, and no more than one byte past a header is
// read, so a device or a FIFO cannot stall the command or exhaust memory.
TimeSeriesHeader readReceivedHeader(const std::string& file) {
  // Non-blocking: opening a FIFO that has no writer returns at once.
  const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) {
    throw ToolError(file, std::string("cannot open the header file: ") + std::strerror(errno));
  }
  struct Closer {
    int descriptor;
    ~Closer() { close(descriptor); }
  } closer{descriptor};
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    throw ToolError(file, S_ISDIR(status.st_mode) ? "a folder, not a 2048-byte header file"
                                                  : "not a regular file, so not a header file");
  }
  TimeSeriesHeader header{};
  if (status.st_size != static_cast<off_t>(header.size())) {
    throw ToolError(file, "not a 2048-byte header (" + std::to_string(status.st_size) + " bytes)");
  }
  // One byte more than a header, so a file that grew since fstat is noticed.
  std::array<std::uint8_t, time_series_header::kSize + 1> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(descriptor, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      throw ToolError(file, std::string("cannot read the header file: ") + std::strerror(errno));
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  if (got != header.size()) {
    throw ToolError(
        file, "changed while read: not a 2048-byte header (" + std::to_string(got) + " bytes)");
  }
  std::copy_n(bytes.begin(), header.size(), header.begin());
  return header;
}

int runHeader(const HeaderOptions& options) {
  TimeSeriesHeader header{};
  if (options.received) {
    header = readReceivedHeader(options.file);
  } else {
    const RecordingFacts facts = inspectRecording(options.file);
    const Verdict verdict = judgeRecording(facts);
    if (!verdict.imports) {
      reportError(options.file, verdict.text);
      return kExitFailed;
    }
    header = timeSeriesHeader(facts);
  }
  writeHeaderFields(std::cout, header);
  return kExitSuccess;
}

}  // namespace

Command addHeaderCommand(CLI::App& app) {
  auto options = std::make_shared<HeaderOptions>();
  CLI::App* header = app.add_subcommand(
      "header",
      "List, field by field, the 2048-byte time-series header the plug-in hands the host for "
      "a recording, or one a host received (--received).");
  header->add_option("FILE", options->file, "SD recording, or with --received a header file")
      ->required();
  header->add_flag("--received", options->received,
                   "FILE is a 2048-byte header as a host received it (kobhost's NNNN.header)");
  header->footer(
      "Examples:\n  zarnsd header station.sd\n  zarnsd header --received out/0001.header");
  return {header, [options] { return runHeader(*options); }};
}

}  // namespace zarn::sdtool
