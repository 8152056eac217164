// The command line of `plot`.
#include <memory>

#include "common/tool_error.h"
#include "zarnsd/commands.h"
#include "zarnsd/plot/plot.h"

namespace zarn::sdtool {

// CLI11 keeps references to the fields bound here and writes them during parsing, after this
// function has returned, so the options live on the heap and not in a local variable.
Command addPlotCommand(CLI::App& app) {
  auto options = std::make_shared<PlotOptions>();
  CLI::App* command = app.add_subcommand(
      "plot",
      "Draw the five channels stacked on one time axis as SVG, each pixel column showing the "
      "range of its samples; the axis is in UTC when the start time is set.");
  command->add_option("FILE", options->input, "The SD recording")->required();
  command->add_option("-o,--output", options->output, kOutputHelp)->required();
  command->add_flag("--force", options->replaceExisting, kForceHelp);
  // The least width, 200, leaves 200 - 110 - 20 = 70 pixel columns between the margins.
  command->add_option("--width", options->layout.width, "Picture width in pixels")
      ->capture_default_str()
      ->check(CLI::Range(200, 20000));
  command
      ->add_option("--channel-height", options->layout.channelHeight,
                   "Height of one channel's band in pixels")
      ->capture_default_str()
      ->check(CLI::Range(20, 2000));
  command->footer("Example:\n  zarnsd plot station.sd -o station.svg --width 1600");
  // The captured shared_ptr keeps the bound options alive; a failed plot reaches the caller as an
  // exception, not as an exit status.
  return {command, [options] {
            plotRecording(*options);
            return kExitSuccess;
          }};
}

}  // namespace zarn::sdtool
