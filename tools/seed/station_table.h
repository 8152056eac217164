// The codes each instrument's data is archived under, from a CSV table with the header row
// `instrument,network,station,location`, optionally `channel1` to `channel5` after it, and
// optionally `sensor` last (broadband or short-period, for the band code). An empty channel
// cell stands for that channel's default code, `-` leaves the channel out; an empty sensor
// cell is the command line's choice.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "seed/mseed_codes.h"

namespace zarn::sdtool {

struct StationEntry {
  std::string network;
  std::string station;
  std::string location;
  std::optional<ChannelCodes> channels;  // the default rule when the table has none
  std::optional<SensorKind> sensor;      // the command line's when the row says none
};

// "broadband" or "short-period"; none for another word.
std::optional<SensorKind> sensorNamed(const std::string& name);

// By instrument number as the host receives it. Throws ToolError naming the table and the
// line for a malformed table or a code SEED does not allow.
std::map<std::int16_t, StationEntry> readStationTable(const std::string& path);

}  // namespace zarn::sdtool
