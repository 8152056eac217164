// Builds without libmseed or libxml2: no archive, so no metadata of one.
#include "common/tool_error.h"
#include "zarnsd/stationxml/stationxml.h"

namespace zarn::sdtool {

int writeStationXmlOfArchive(const StationXmlCommandOptions& options) {
  throw ToolError(options.output, "this build of zarnsd has no StationXML writer");
}

}  // namespace zarn::sdtool
