// The command line of `verify`.
#include <memory>

#include "zarnsd/archive/archive_options.h"
#include "zarnsd/commands.h"
#include "zarnsd/verify/verify.h"

namespace zarn::sdtool {

// Declares the options of verify and pairs the subcommand with the function that runs it. Parsing
// happens after this returns and writes through references into the options, so they live on the
// heap, and the returned lambda shares their ownership until the command has run.
Command addVerifyCommand(CLI::App& app) {
  auto line = std::make_shared<ArchiveOptions>();
  ArchiveOptions& options = *line;
  CLI::App* command = app.add_subcommand(
      "verify",
      "Check that every sample of the cards' recordings is in the archive's day files at its "
      "time with its value, before the cards are wiped. Give the codes as archive was given "
      "them.");
  addCardInputs(*command, options.inputs);
  command->add_option("-o,--output", options.root, "The archive's root folder")->required();
  // Shared with the archive command's options, since the samples are found only under the codes
  // they were archived with.
  addArchivePlanOptions(*command, options);
  // The range refuses an explicit 0; leaving the option out is how to ask for the default.
  command->add_option("--threads", options.threads, "Worker threads (default: every core)")
      ->check(CLI::Range(1u, 1024u));
  command->footer(
      "Exit status: 0 when every sample of every recording is in the archive (the card may be "
      "wiped), 1 when one is missing or different, a recording is not archived or a day file "
      "does not read, 2 for a usage error.\n"
      "Example:\n  zarnsd verify /media/card -o /data/sds --network ZN --station ST01");
  return {command, [line] { return verifyCard(*line); }};
}

}  // namespace zarn::sdtool
