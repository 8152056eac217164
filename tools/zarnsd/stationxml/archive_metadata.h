// The station metadata of a whole archive, from its catalogue: every channel epoch of every
// recording whose samples are in the archive, whichever run took it, the same whatever order
// the cards came in.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/channel_units.h"
#include "seed/station_table.h"
#include "zarnsd/io/error_report.h"

namespace zarn::sdtool {

// What the channel scale is in. The user names either the unit of the host's values
// (count x scale x 1000, `--unit`, mV by default: the scale is then in V) or that of the
// scale itself (`--scale-unit`); the sensitivity is stated per the unit named.
struct MetadataUnits {
  catalogue::Unit scale;   // a count x scale is in this unit
  catalogue::Unit stated;  // the sensitivity's input unit where no sensor is known
};

// Throws UsageError for a unit that is no prefix from p to k before V, m/s, m/s**2, m or Pa,
// or a unit of the host's values whose thousandfold has no prefix (hPa).
MetadataUnits metadataUnits(const std::optional<std::string>& hostUnit,
                            const std::optional<std::string>& scaleUnit);

using StationTable = std::map<std::int16_t, StationEntry>;

// Throws ToolError naming the table for a sensor sensitivity whose units are not units, or
// whose output is not of the quantity of the scale.
void checkSensorUnits(const StationTable& table, const std::string& tablePath,
                      const MetadataUnits& units);

struct ArchiveMetadataRequest {
  std::string root;
  std::string file;  // where the document goes
  MetadataUnits units;
  const StationTable* table = nullptr;  // sensor sensitivities by instrument and channel
  bool force = false;                   // replace a file that is no StationXML document
};

// Writes the document. A channel without a sensitivity is said on `reporter`, not failed;
// throws ToolError when nothing is written (a position StationXML cannot state, a
// destination that may not be replaced, a failed write).
void writeArchiveStationXml(catalogue::Catalogue& catalogue, const ArchiveMetadataRequest& request,
                            RunReports& reporter);

// The metadata never replaces a file the archive owns: anything in a folder below ROOT (the
// day files, the catalogue, the lock); a file directly in ROOT is the user's. Throws
// ToolError naming `file`.
void checkOutsideArchive(const std::string& file, const std::string& root);

// An existing destination is the archive's metadata when it is a StationXML document and is
// replaced; anything else there is refused unless `force`. Throws ToolError.
void checkStationXmlReplaceable(const std::string& file, bool force);

}  // namespace zarn::sdtool
