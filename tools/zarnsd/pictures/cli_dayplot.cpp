// The command lines of `dayplot` and `envelope`.
#include <memory>

#include "zarnsd/commands.h"
#include "zarnsd/pictures/pictures.h"

namespace zarn::sdtool {

Command addDayPlotCommand(CLI::App& app) {
  // Shared because the parser writes into these fields after this function has returned, and the
  // action below reads them later still. Locals would be gone by then.
  auto options = std::make_shared<DayPlotOptions>();
  CLI::App* command = app.add_subcommand(
      "dayplot",
      "Draw a day plot of every channel and UTC day of a card as SVG, one file a channel-day "
      "(I<instrument>-C<channel>-<YYYY-MM-DD>.svg): the day as lines of an hour with UTC "
      "labels, scaled per day, gaps blank, clipped samples marked red.");
  addCardInputs(*command, options->inputs);
  command->add_option("-o,--output", options->folder, "The folder for the plots (made if absent)")
      ->required();
  command->add_flag("--force", options->replaceExisting, "Replace existing plots in the folder");
  // The default shown in the help is read from the field at this point, so it has to be set before
  // the option is added. Both ends of the range are accepted.
  command->add_option("--width", options->columns, "Pixels of a line's trace")
      ->capture_default_str()
      ->check(CLI::Range(60, 20000));
  // From 1 minute up to 1440, which puts the whole day on a single line; 60 gives 24 lines.
  command->add_option("--line-minutes", options->lineMinutes, "Minutes a line")
      ->capture_default_str()
      ->check(CLI::Range(1, 1440));
  command->footer("Example:\n  zarnsd dayplot /media/card -o dayplots");
  // The lambda's copy of the pointer keeps the options alive. Nothing is drawn until the caller
  // runs the action, which must come after parsing.
  return {command, [options] { return writeDayPlots(*options); }};
}

// Follows the same pattern as the day plot command, with shared options and a deferred action, but
// the output is one file instead of a folder.
Command addEnvelopeCommand(CLI::App& app) {
  auto options = std::make_shared<EnvelopeOptions>();
  CLI::App* command = app.add_subcommand(
      "envelope",
      "Draw the envelope of every channel of a card over its whole span as one SVG: a row a "
      "channel, per pixel column the range of its samples, gaps grey along the bottom, clipped "
      "samples red along the top, a tick at each UTC midnight.");
  addCardInputs(*command, options->inputs);
  command->add_option("-o,--output", options->output, kOutputHelp)->required();
  command->add_flag("--force", options->replaceExisting, kForceHelp);
  command->add_option("--width", options->columns, "Pixels of the trace")
      ->capture_default_str()
      ->check(CLI::Range(60, 20000));
  command->footer("Example:\n  zarnsd envelope /media/card -o card-envelope.svg");
  return {command, [options] { return writeEnvelope(*options); }};
}

}  // namespace zarn::sdtool
