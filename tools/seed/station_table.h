// The codes each instrument's data is archived under, from a CSV table with the header row
// `instrument,network,station,location` and optionally `channel1` to `channel5` after it.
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
};

// By instrument number as the host receives it. Throws ToolError naming the table and the
// line for a malformed table or a code SEED does not allow.
std::map<std::int16_t, StationEntry> readStationTable(const std::string& path);

}  // namespace zarn::sdtool
