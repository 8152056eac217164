// The SEED codes of a miniSEED stream: defaults derived from a sample rate and channel names,
// and the checks every code given on a command line or in a station table must pass.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace zarn::sdtool {

struct StreamCodes {
  std::string network;
  std::string station;
  std::string location;
  std::string channel;
  bool operator==(const StreamCodes&) const = default;
};

// The channels of a station's instrument, as a station table lists them (channel1 to
// channel5) and a command line gives their codes.
inline constexpr std::size_t kStationChannels = 5;
using ChannelCodes = std::array<std::string, kStationChannels>;

// The band code for a sample rate (samples per second, positive).
char bandCode(double sampleRate);

// 'Z', 'N' or 'E' when a word of the channel's name says the orientation (UD, NS, EW and
// the like), otherwise 0.
char orientationOf(const std::string& channelName);

// Band code from the rate (Q without a usable rate), instrument code H, then the orientation
// the channel's name says; a channel whose name says none, or repeats one an earlier channel
// took, gets its number. Names beyond kStationChannels are not looked at.
ChannelCodes defaultChannelCodes(std::optional<double> sampleRate,
                                 std::span<const std::string> channelNames);

// Throws ToolError naming `file` unless every code is as SEED defines it: upper-case letters
// and digits; network 2, station 1 to 5, location 0 to 2, channel 3 characters.
void checkNetworkCode(const std::string& file, const std::string& code);
void checkStationCode(const std::string& file, const std::string& code);
void checkLocationCode(const std::string& file, const std::string& code);
void checkChannelCode(const std::string& file, const std::string& code);

// The same checks for the codes a command line gives (those not given are left out), before
// any work: a code there that is none is a usage error (UsageError), not a recording's fault.
void checkCommandLineCodes(const std::optional<std::string>& network,
                           const std::optional<std::string>& station,
                           const std::optional<std::string>& location,
                           const std::optional<ChannelCodes>& channels);

}  // namespace zarn::sdtool
