// The command lines of `info` and `check`.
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
#include "zarnsd/card_inputs.h"
#include "zarnsd/commands.h"
#include "zarnsd/info/info_output.h"
#include "zarnsd/io/error_report.h"
#include "zarnsd/text/json_text.h"

namespace zarn::sdtool {
namespace {

struct InfoOptions {
  CardInputs inputs;
  bool json = false;
};

int runInfo(const InfoOptions& options) {
  bool clean = true;
  const CardWalk walk = walkInputs(options.inputs, clean);
  int status = clean ? kExitSuccess : kExitFailed;
  nlohmann::ordered_json reports = nlohmann::ordered_json::array();
  bool first = true;
  for (const std::string& file : walk.recordings) {
    const RecordingFacts facts = inspectRecording(file);
    const Verdict verdict = judgeRecording(facts);
    if (facts.readability != Readability::readable) {
      reportError(file, verdict.text);
      status = kExitFailed;
      if (options.json) {
        reports.push_back(unreadableJson(file, verdict));
      }
      continue;
    }
    const HeaderReport report = reportHeader(facts);
    if (options.json) {
      reports.push_back(infoJson(file, report, verdict));
    } else {
      std::cout << (first ? "" : "\n");
      writeInfoText(std::cout, file, report, verdict);
    }
    first = false;
  }
  if (options.json) {
    std::cout << jsonText(reports) << '\n';
  }
  return status;
}

int runCheck(const CardInputs& inputs) {
  bool clean = true;
  const CardWalk walk = walkInputs(inputs, clean);
  int status = clean ? kExitSuccess : kExitFailed;
  for (const std::string& file : walk.recordings) {
    const Verdict verdict = judgeRecording(inspectRecording(file));
    std::cout << file << ": " << verdict.text << '\n';
    if (!verdict.imports) {
      status = kExitFailed;
    }
  }
  return status;
}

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

Command addInfoCommand(CLI::App& app) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* info = app.add_subcommand(
      "info",
      "Show each file's SD header as the plug-in reads it and the values the host receives: "
      "sample rate, start time, instrument number, channels with names, scales and gains, "
      "position, elevation, comment, data offset, records and duration.");
  addCardInputs(*info, options->inputs);
  options->inputs.walk.keepInputOrder = true;
  info->add_flag(
      "--json", options->json,
      "Print a JSON array with one object per file instead of text: every input gets one, "
      "with its verdict (an unreadable one only its name and verdict)");
  info->footer(
      "Examples:\n  zarnsd info station.sd\n  zarnsd info --json a.sd b.sd1\n  zarnsd info "
      "/media/card --include '2026-01-*'");
  return {info, [options] { return runInfo(*options); }};
}

Command addCheckCommand(CLI::App& app) {
  auto inputs = std::make_shared<CardInputs>();
  CLI::App* check = app.add_subcommand(
      "check",
      "Tell, one line a file, what the plug-in would do with it: imported with N records, "
      "refused for its channel count, or unreadable. Exits with 1 when any file would not "
      "import.");
  addCardInputs(*check, *inputs);
  inputs->walk.keepInputOrder = true;
  check->footer("Examples:\n  zarnsd check *.sd *.sd1\n  zarnsd check /media/card");
  return {check, [inputs] { return runCheck(*inputs); }};
}

}  // namespace zarn::sdtool
