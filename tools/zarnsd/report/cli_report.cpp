// The command line of `report`.
#include <memory>

#include "zarnsd/commands.h"
#include "zarnsd/report/report.h"
#include "zarnsd_version.h"

namespace zarn::sdtool {

// Registers the subcommand with its options on the CLI11 app and pairs it with a callable that
// hands the parsed values to writeReport(). Nothing is read or written here: the option fields
// hold their defaults until the app parses its arguments, so the callable must run after parsing.
Command addReportCommand(CLI::App& app) {
  // The parser fills these fields after this function has returned. They therefore live on the
  // heap, and the callable's copy of the pointer keeps them alive.
  auto options = std::make_shared<ReportOptions>();
  CLI::App* command = app.add_subcommand(
      "report",
      "Write one self-contained HTML page of a card (no network, no external files; it opens "
      "from a USB stick): the summary, every recording, the continuity and the availability "
      "picture, suspect recordings, the quality of every channel-day in a sortable table, the "
      "envelope of every channel and, folded, the day plot of every channel-day. Exits with 1 "
      "when a file would not import or a folder could not be searched.");
  addCardInputs(*command, options->inputs);
  command->add_option("-o,--output", options->output, kOutputHelp)->required();
  command->add_flag("--force", options->replaceExisting, kForceHelp);
  command->add_option("--title", options->title, "The page's title (default: the paths)");
  command->add_option("--plot-width", options->plotColumns, "Pixels of a day plot's line")
      ->capture_default_str()
      ->check(CLI::Range(60, 4000));
  command->footer("Example:\n  zarnsd report /media/card -o card-report.html");
  options->madeBy = std::string("zarnsd ") + kVersion;
  return {command, [options] { return writeReport(*options); }};
}

}  // namespace zarn::sdtool
