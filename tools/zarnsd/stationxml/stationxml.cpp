/*
 * Produces the StationXML document of one archive in a fixed order. The units, the station table,
 * the catalogue's presence and the output path are dealt with first, before any waiting. Then the
 * root lock is taken, and the catalogue is opened, brought up to date and written out while that
 * lock is held, since it lives until the function returns.
 */
#include "zarnsd/stationxml/stationxml.h"

#include <chrono>
#include <filesystem>

#include "catalogue/catalogue.h"
#include "common/tool_error.h"
#include "seed/station_table.h"
#include "zarnsd/archive/archive_catalogue.h"
#include "zarnsd/archive/root_lock.h"
#include "zarnsd/io/error_report.h"
#include "zarnsd/stationxml/archive_metadata.h"

namespace zarn::sdtool {

namespace fs = std::filesystem;
namespace cat = zarn::catalogue;

int writeStationXmlOfArchive(const StationXmlCommandOptions& options) {
  const MetadataUnits units = metadataUnits(options.unit, options.scaleUnit);
  std::optional<StationTable> table;
  if (options.stationTable) {
    table = readStationTable(*options.stationTable);
    checkSensorUnits(*table, *options.stationTable, units);
  }
  // With the error_code overload a path that cannot be looked up counts as having no catalogue,
  // instead of throwing a filesystem_error.
  std::error_code error;
  if (!fs::is_regular_file(cat::cataloguePath(options.root), error)) {
    throw ToolError(options.root, "is no archive with a catalogue (" +
                                      cat::cataloguePath(options.root) +
                                      "): archive a card into it first");
  }
  checkOutsideArchive(options.output, options.root);
  checkStationXmlReplaceable(options.output, options.force);
  RunReports reporter;
  // The catalogue is brought up to date first, as an archive run would, so the metadata
  // says nothing of day files that are gone.
  RootLock lock(
      options.root, std::chrono::seconds(options.lockWaitSeconds),
      [&] { reporter.say(options.root, "waiting for an archive run to finish", false); },
      [] { return false; });
  try {
    cat::Catalogue catalogue = cat::openCatalogue(options.root);
    bringUpToDate(catalogue, options.root, 0, reporter);
    // A null table pointer stands for no station table given.
    writeArchiveStationXml(
        catalogue, {options.root, options.output, units, table ? &*table : nullptr, options.force},
        reporter);
  } catch (const cat::CatalogueError& failure) {
    // The header promises ToolError, so a catalogue failure is rethrown as one, keeping its file.
    throw ToolError(failure.file(), failure.what());
  }
  return reporter.failed() ? 1 : 0;
}

}  // namespace zarn::sdtool
