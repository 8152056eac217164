// `zarnsd archive`: the recordings of cards into day files per channel in the SDS layout,
// consecutive recordings that the card model finds continuous joined into one trace, merged
// with what the archive already holds.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "card_walk.h"
#include "mseed_codes.h"
#include "mseed_records.h"

namespace zarn::sdtool {

struct ArchiveOptions {
  std::vector<std::string> inputs;  // files and folders
  WalkOptions walk;                 // --include / --exclude
  std::string root;
  std::string network = "XX";
  std::optional<std::string> station;  // the instrument number when not given
  std::string location;
  std::optional<ChannelCodes> channels;       // defaultChannelCodes when not given; "-" leaves out
  SensorKind sensor = SensorKind::broadband;  // for the default band code; a table row may say
  std::optional<std::string> stationTable;    // instead of the three codes above
  SampleEncoding encoding = SampleEncoding::float32;
  bool replace = false;  // the card's samples over the archive's where they differ
  std::optional<std::string> stationXml;
  bool replaceStationXml = false;  // an existing file is refused without it
  std::string unit = "mV";         // what the host's values measure, for the station metadata
  std::optional<double> toleranceSeconds;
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
