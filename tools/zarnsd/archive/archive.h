// `zarnsd archive`: the recordings of cards into day files per channel in the SDS layout,
// consecutive recordings that the card model finds continuous joined into one trace, merged
// with what the archive already holds.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "seed/mseed_records.h"
#include "zarnsd/card_inputs.h"
#include "zarnsd/stream_options.h"

namespace zarn::sdtool {

struct ArchiveOptions {
  CardInputs inputs;  // files and folders, with the patterns that pick recordings in folders
  std::string root;
  StreamCodeOptions streams;
  std::optional<std::string> stationTable;    // instead of network, station and location
  SensorKind sensor = SensorKind::broadband;  // for the default band code; a table row may say
  SampleEncoding encoding = SampleEncoding::float32;
  bool replace = false;  // the card's samples over the archive's where they differ
  std::optional<std::string> stationXml;
  // An existing --stationxml file is replaced when it is StationXML (the archive's metadata,
  // brought up to date); anything else there is replaced only with this.
  bool replaceStationXml = false;
  // The unit of the host's values (count x scale x 1000; mV when neither is given) or of the
  // channel scale, for the station metadata.
  std::optional<std::string> unit;
  std::optional<std::string> scaleUnit;
  std::string commandLine;  // as the catalogue records the run
  std::optional<double> toleranceSeconds;
  std::optional<std::string> timeCorrections;  // a table of corrected starts
  // Archive recordings whose time or position is suspect as they are (by default they are
  // left out and named).
  bool takeSuspects = false;
  bool verbose = false;  // every duplicate and suspect named, not the first few per instrument
  unsigned threads = 0;  // 0: every core
  // How long to wait for another run that holds the archive before giving up.
  unsigned lockWaitSeconds = 600;
};

// Returns the exit status: 0 when every importable recording is in the archive (samples
// that conflict with the archive's are reported, and kept or replaced as asked), 1 when a
// recording was skipped, a day file failed or the run was interrupted (each said on stderr).
// Throws ToolError for options or a station table that make no archive.
int archiveRecordings(const ArchiveOptions& options);

}  // namespace zarn::sdtool
