// The command line of `check`.
#include <iostream>
#include <memory>

#include "card/check.h"
#include "common/tool_error.h"
#include "zarnsd/card_inputs.h"
#include "zarnsd/commands.h"
#include "zarnsd/info/info_output.h"

namespace zarn::sdtool {
namespace {

// The status starts from what walkInputs left in clean and can then only get worse: one file that
// would not import fails the run, and a later good one does not reset it. The loop still goes on,
// so each recording gets its line.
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

}  // namespace

Command addCheckCommand(CLI::App& app) {
  // Shared because parsing fills the object only after this function has returned; the lambda's
  // copy of the pointer keeps it alive until the command runs.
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
