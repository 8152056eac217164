// The SEED codes of a miniSEED stream: defaults derived from the SD header and the checks
// every code given on the command line or in a station table must pass.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "header_report.h"

namespace zarn::sdtool {

struct StreamCodes {
  std::string network;
  std::string station;
  std::string location;
  std::string channel;
  bool operator==(const StreamCodes&) const = default;
};

using ChannelCodes = std::array<std::string, zarn_head::kChannels>;

// The band code for a sample rate (samples per second, positive).
char bandCode(double sampleRate);

// 'Z', 'N' or 'E' when a word of the channel's name says the orientation (UD, NS, EW and
// the like), otherwise 0.
char orientationOf(const std::string& channelName);

// Band code from the rate, instrument code H, then the orientation the channel's name says;
// a channel whose name says none, or repeats one an earlier channel took, gets its number.
ChannelCodes defaultChannelCodes(const HeaderReport& report);

// The instrument number as the host receives it (a stored number of 0 or less becomes 100).
std::string defaultStationCode(const HeaderReport& report);

// Throws ToolError naming `file` unless every code is as SEED defines it: upper-case letters
// and digits; network 2, station 1 to 5, location 0 to 2, channel 3 characters.
void checkNetworkCode(const std::string& file, const std::string& code);
void checkStationCode(const std::string& file, const std::string& code);
void checkLocationCode(const std::string& file, const std::string& code);
void checkChannelCode(const std::string& file, const std::string& code);

// Throws ToolError naming `file` when two of the five channels have one code: their samples
// would go to one stream of day files.
void checkDistinctChannelCodes(const std::string& file, const ChannelCodes& channels);

// The same checks for the codes a command line gives (those not given are left out), before
// any work: a code there that is none is a usage error (UsageError), not a recording's fault.
void checkCommandLineCodes(const std::optional<std::string>& network,
                           const std::optional<std::string>& station,
                           const std::optional<std::string>& location,
                           const std::optional<ChannelCodes>& channels);

}  // namespace zarn::sdtool
