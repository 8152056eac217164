// FDSN StationXML 1.2 for the streams an archive run wrote: networks, stations and channels
// with the SD header's coordinates, the orientation the channel's name gives, the rate, the
// span of the data and the channel scale as the instrument sensitivity.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "seed/mseed_codes.h"
#include "seed/mseed_records.h"

namespace zarn::sdtool {

struct StationStream {
  std::string recording;  // the path of its first recording, for messages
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

// What the metadata leaves out, and of which recording: `what` says why.
using StationNote = std::function<void(const std::string& recording, const std::string& what)>;

struct StationXmlOptions {
  std::string file;           // where the document goes, for messages
  std::string unit = "mV";    // what the samples measure (stored counts: count x scale x 1000)
  bool storedCounts = false;  // the samples are stored counts, not values in the unit
  std::string created;        // "YYYY-MM-DDTHH:MM:SSZ"
};

// The document: streams with the same codes are one channel from the earliest start to the
// latest end. Throws ToolError naming `options.file` when libxml2 fails. A position the metadata
// cannot state (a latitude outside -90 to below 90, a longitude outside -180 to 180, either or the
// elevation not finite) writes nothing: ToolError naming the recording. Stored counts of a channel
// whose scale is 0 or not finite have no sensitivity: its channel is written without one, and
// `note` says so.
std::string stationXmlDocument(const std::vector<StationStream>& streams,
                               const StationXmlOptions& options, const StationNote& note);

}  // namespace zarn::sdtool
