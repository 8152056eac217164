// The command line of `stationxml`, and the unit options it shares with `archive`.
#include <memory>

#include "zarnsd/commands.h"
#include "zarnsd/stationxml/stationxml.h"

namespace zarn::sdtool {

// The parser stores into the two strings by reference, so they must live until the command line
// has been parsed. An option not given leaves its string empty, which is how metadataUnits knows
// to fall back to mV.
void addMetadataUnitOptions(CLI::App& command, std::optional<std::string>& unit,
                            std::optional<std::string>& scaleUnit) {
  CLI::Option* host = command.add_option(
      "--unit", unit,
      "The unit of the host's values, count x scale x 1000 (default mV: the channel scale is "
      "then in V per count); the sensitivity is stated per it");
  // The two options are alternatives, and giving both is refused during parsing. The help texts
  // state the factor of 1000 between the units they name.
  command
      .add_option("--scale-unit", scaleUnit,
                  "Instead of --unit, the unit of the channel scale itself (V: the scale is volts "
                  "per count, the host's values mV)")
      ->excludes(host);
}

Command addStationXmlCommand(CLI::App& app) {
  // The options are bound by reference and filled after this function has returned, so they live
  // on the heap, owned by the shared pointer.
  auto line = std::make_shared<StationXmlCommandOptions>();
  StationXmlCommandOptions& options = *line;
  CLI::App* command = app.add_subcommand(
      "stationxml",
      "Write FDSN StationXML 1.2 of a whole archive from its catalogue: every channel epoch of "
      "every recording in it.");
  command->add_option("ROOT", options.root, "The archive's root folder")->required();
  command->add_option("-o,--output", options.output, kOutputHelp)->required();
  command->add_option("--stations", options.stationTable,
                      "The station table, for the sensors' sensitivities (its sensitivity1 to "
                      "sensitivity5 columns)");
  addMetadataUnitOptions(*command, options.unit, options.scaleUnit);
  command->add_flag("--force", options.force,
                    "Replace an output file that is no StationXML document (an existing "
                    "StationXML file is brought up to date without it)");
  // The default shown in the help is read from the field at this point, so it has to be set
  // already.
  command
      ->add_option("--wait", options.lockWaitSeconds,
                   "Seconds to wait for an archive run into ROOT to finish")
      ->capture_default_str();
  command->footer(
      "Exit status: 0 when written (a channel without a sensitivity is said), 1 when nothing could "
      "be written, 2 for a usage error.\n"
      "Example:\n  zarnsd stationxml /data/sds -o stations.xml --stations stations.csv");
  // The action's copy of the pointer keeps the options alive until the command runs; capturing the
  // reference instead would leave it dangling.
  return {command, [line] { return writeStationXmlOfArchive(*line); }};
}

}  // namespace zarn::sdtool
