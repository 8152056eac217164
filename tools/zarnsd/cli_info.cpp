// The command lines of `info` and `check`.
#include <iostream>
#include <memory>

#include <fstream>
#include <iterator>

#include "card_inputs.h"
#include "check.h"
#include "commands.h"
#include "header_fields.h"
#include "header_report.h"
#include "info_output.h"

namespace zarn::sdtool {
namespace {

struct InfoOptions {
  CardInputs inputs;
  bool json = false;
};

// Exits with 1 when the walk was not clean or a file could not be read. A file that reads but
// would not import is still described and leaves the status alone, unlike in runCheck.
int runInfo(const InfoOptions& options) {
  bool clean = true;
  const CardWalk walk = walkInputs(options.inputs, clean);
  int status = clean ? 0 : 1;
  // JSON objects are collected here and printed once after the loop, so the output is a single
  // array; with no readable file it is [].
  nlohmann::ordered_json reports = nlohmann::ordered_json::array();
  bool first = true;
  for (const std::string& file : walk.recordings) {
    const RecordingFacts facts = inspectRecording(file);
    const Verdict verdict = judgeRecording(facts);
    // An unreadable file goes to reportError only and gets no entry in the text or the array,
    // while the loop goes on to the next file.
    if (facts.readability != Readability::readable) {
      reportError(file, verdict.text);
      status = 1;
      continue;
    }
    const HeaderReport report = reportHeader(facts);
    if (options.json) {
      reports.push_back(infoJson(file, report, verdict));
    } else {
      std::cout << (first ? "" : "\n");
      writeInfoText(std::cout, file, report, verdict);
    }
    // Cleared only after a report was made, so an unreadable first file causes no blank line ahead
    // of the first report.
    first = false;
  }
  if (options.json) {
    std::cout << reports.dump(2) << '\n';
  }
  return status;
}

// Each file gets its line on standard output, the unreadable ones too, and a failure does not stop
// the loop. A single file that would not import is enough for status 1.
int runCheck(const CardInputs& inputs) {
  bool clean = true;
  const CardWalk walk = walkInputs(inputs, clean);
  int status = clean ? 0 : 1;
  for (const std::string& file : walk.recordings) {
    const Verdict verdict = judgeRecording(inspectRecording(file));
    std::cout << file << ": " << verdict.text << '\n';
    if (!verdict.imports) {
      status = 1;
    }
  }
  return status;
}

struct HeaderOptions {
  std::string file;
  bool received = false;
};

// A header as a host received it: exactly 2048 bytes.
bool readReceivedHeader(const std::string& file, TimeSeriesHeader& header) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    reportError(file, "the file cannot be opened");
    return false;
  }
  // The whole file is read before its size is judged, so the error can give the real length: an
  // empty file is reported with 0 bytes.
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Equal sizes are what lets the copy below fill header exactly, without running past its end. On
  // a mismatch header is left as it was.
  if (bytes.size() != header.size()) {
    reportError(file, "not a 2048-byte header (" + std::to_string(bytes.size()) + " bytes)");
    return false;
  }
  std::copy(bytes.begin(), bytes.end(), header.begin());
  return true;
}

// Both sources end in the same listing. A recording is judged first, and hostHeader is called only
// when it would import; a received header is listed without that judgement.
int runHeader(const HeaderOptions& options) {
  TimeSeriesHeader header{};
  if (options.received) {
    if (!readReceivedHeader(options.file, header)) {
      return 1;
    }
  } else {
    const RecordingFacts facts = inspectRecording(options.file);
    const Verdict verdict = judgeRecording(facts);
    if (!verdict.imports) {
      reportError(options.file, verdict.text);
      return 1;
    }
    header = hostHeader(facts);
  }
  writeHeaderFields(std::cout, header);
  return 0;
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
  // The shared pointer in the lambda keeps options alive, which CLI11 fills during parsing, after
  // this function has returned.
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
  info->add_flag("--json", options->json,
                 "Print a JSON array with one object per file instead of text");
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
  // Captured by value for the same reason as in addHeaderCommand.
  return {check, [inputs] { return runCheck(*inputs); }};
}

}  // namespace zarn::sdtool
