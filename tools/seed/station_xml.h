// FDSN StationXML 1.2 of an archive's networks, stations and channel epochs: the position and
// dates of each, the orientation a channel's name gives, the rate, and the instrument
// sensitivity with its stages, all as the caller worked them out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "seed/mseed_codes.h"
#include "seed/mseed_records.h"

namespace zarn::sdtool {

struct MetadataPosition {
  float latitude = 0;  // decimal degrees
  float longitude = 0;
  float elevation = 0;  // metres
};

// One stage of a response: `gain` output units per input unit.
struct MetadataStage {
  double gain = 0;
  std::string input;
  std::string output;
  bool analog = false;  // a sensor's stage; the digitiser's is digital
};

struct MetadataSensitivity {
  double value = 0;  // output units per input unit, the product of the stages
  std::string input;
  std::string output;
  std::vector<MetadataStage> stages;  // none when the sensitivity is a single factor
};

struct MetadataChannel {
  std::string recording;  // the path of its first recording, for messages
  StreamCodes codes;
  MetadataPosition position;
  char orientation = 0;  // 'Z', 'N', 'E' or 0
  std::string channelName;
  float sampleRate = 0;
  MicroTime start = 0;
  MicroTime end = 0;  // the last sample
  std::optional<MetadataSensitivity> sensitivity;
};

struct MetadataStation {
  std::string recording;  // of the position, for messages
  std::string code;
  MicroTime start = 0;
  MicroTime end = 0;
  MetadataPosition position;
  std::vector<MetadataChannel> channels;  // in the order written
};

struct MetadataNetwork {
  std::string code;
  MicroTime start = 0;
  MicroTime end = 0;
  std::vector<MetadataStation> stations;
};

struct StationXmlOptions {
  std::string file;     // where the document goes, for messages
  std::string created;  // "YYYY-MM-DDTHH:MM:SSZ"
};

// The document. A position StationXML cannot state (a latitude outside -90 to below 90, a
// longitude outside -180 to 180, either or the elevation not finite) writes nothing: ToolError
// naming the recording that gave it. Throws ToolError naming `options.file` when libxml2 fails.
std::string stationXmlDocument(const std::vector<MetadataNetwork>& networks,
                               const StationXmlOptions& options);

}  // namespace zarn::sdtool
