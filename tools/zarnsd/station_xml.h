// FDSN StationXML 1.2 for the streams an archive run wrote: networks, stations and channels
// with the SD header's coordinates, the orientation the channel's name gives, the rate, the
// span of the data and the channel scale as the instrument sensitivity.
#pragma once

#include <string>
#include <vector>

#include "archive.h"
#include "mseed_codes.h"
#include "mseed_records.h"

namespace zarn::sdtool {

struct StationStream {
  StreamCodes codes;
  float latitude = 0;  // decimal degrees as stored
  float longitude = 0;
  float elevation = 0;   // as stored, taken as metres
  char orientation = 0;  // 'Z', 'N', 'E' or 0
  std::string channelName;
  float sampleRate = 0;
  float scale = 0;  // the host's value is count x scale x 1000
  MicroTime start = 0;
  MicroTime end = 0;  // the last sample
};

// Streams with the same codes are one channel from the earliest start to the latest end.
// Written under a temporary name and renamed when complete; throws ToolError on failure.
void writeStationXml(const std::string& path, const std::vector<StationStream>& streams,
                     const ArchiveOptions& options);

}  // namespace zarn::sdtool
