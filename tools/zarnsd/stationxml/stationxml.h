// `zarnsd stationxml ROOT -o FILE`: the station metadata of a whole archive, from its catalogue.
#pragma once

#include <optional>
#include <string>

namespace zarn::sdtool {

struct StationXmlCommandOptions {
  std::string root;
  std::string output;
  std::optional<std::string> stationTable;  // for the sensors' sensitivities
  std::optional<std::string> unit;
  std::optional<std::string> scaleUnit;
  bool force = false;  // replace a file that is no StationXML document
  unsigned lockWaitSeconds = 600;
};

// Returns the exit status: 0 when written (a channel without a sensitivity is said on
// stderr). Throws ToolError when nothing is written.
int writeStationXmlOfArchive(const StationXmlCommandOptions& options);

}  // namespace zarn::sdtool
