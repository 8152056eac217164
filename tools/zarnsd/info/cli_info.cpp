// The command line of `info`.
#include <iostream>
#include <memory>

#include "card/check.h"
#include "card/header_report.h"
#include "common/tool_error.h"
#include "zarnsd/card_inputs.h"
#include "zarnsd/commands.h"
#include "zarnsd/info/info_output.h"
#include "zarnsd/io/error_report.h"
#include "zarnsd/text/json_text.h"

namespace zarn::sdtool {
namespace {

// Filled by the parser and then read by runInfo, which takes it as const.
struct InfoOptions {
  CardInputs inputs;
  bool json = false;
};

// Text is printed file by file as the loop goes, while JSON objects are gathered and printed once
// at the end, so the output is a single array, empty when the walk found no recordings.
int runInfo(const InfoOptions& options) {
  bool clean = true;
  const CardWalk walk = walkInputs(options.inputs, clean);
  int status = clean ? kExitSuccess : kExitFailed;
  nlohmann::ordered_json reports = nlohmann::ordered_json::array();
  bool first = true;
  for (const std::string& file : walk.recordings) {
    const RecordingFacts facts = inspectRecording(file);
    const Verdict verdict = judgeRecording(facts);
    // Readability decides here, not verdict.imports: a readable recording that would not import is
    // still shown in full with its verdict and leaves the status alone, unlike in `check`.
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
      // The blank line stands between reports. Since first is cleared only after a report was
      // shown, an unreadable file followed by two readable ones gives no blank line at the top and
      // one between the two.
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

}  // namespace

Command addInfoCommand(CLI::App& app) {
  // The --json flag is bound to a field of this object and written during parsing, after this
  // function returns, so the returned lambda shares ownership.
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

}  // namespace zarn::sdtool
