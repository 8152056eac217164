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

// The code that leaves a channel out of an archive, in --channels or a station table.
inline constexpr char kLeftOutChannel[] = "-";

// What the sensor is, for the band code: SEED gives broadband sensors (a corner period of
// 10 s or more) and short-period ones their own band letters from 10 Hz up.
enum class SensorKind { broadband, shortPeriod };

// The band code for a sample rate (samples per second, positive) and a kind of sensor.
char bandCode(double sampleRate, SensorKind sensor = SensorKind::broadband);

// 'Z', 'N' or 'E' when a word of the channel's name says the orientation (UD, NS, EW and
// the like), otherwise 0.
char orientationOf(const std::string& channelName);

// Band code from the rate (Q without a usable rate) and the sensor; then instrument code H
// (seismometer) and the orientation the channel's name says. A channel whose name says none,
// or repeats one an earlier channel took, is one SEED has no instrument code for from what
// the card knows: instrument code Y (non-specific), whose orientation code the instrument
// defines, here the channel's number (100 Hz, UD NS EW and two unnamed channels: HHZ HHN HHE
// HY4 HY5). Names beyond kStationChannels are not looked at.
ChannelCodes defaultChannelCodes(std::optional<double> sampleRate,
                                 std::span<const std::string> channelNames,
                                 SensorKind sensor = SensorKind::broadband);

// The codes given (a table's row, --channels), an empty one standing for the channel's
// default; the defaults when none are given.
ChannelCodes channelCodesFor(const std::optional<ChannelCodes>& given,
                             const ChannelCodes& defaults);

// Throws ToolError naming `file` unless every code is as SEED defines it: upper-case letters
// and digits; network 2, station 1 to 5, location 0 to 2, channel 3 characters.
void checkNetworkCode(const std::string& file, const std::string& code);
void checkStationCode(const std::string& file, const std::string& code);
void checkLocationCode(const std::string& file, const std::string& code);
void checkChannelCode(const std::string& file, const std::string& code);

// Five channel codes given together, each a code, "" for the default where `defaults`
// allows, or "-" where `leaveOut` allows; a code given twice is refused, as two channels
// would be one stream.
enum class ChannelGaps { refused, allowed };
void checkChannelCodes(const std::string& file, const ChannelCodes& codes, ChannelGaps defaults,
                       ChannelGaps leaveOut);

// The same checks for the codes a command line gives (those not given are left out), before
// any work: a code there that is none is a usage error (UsageError), not a recording's fault.
// `leaveOut` says whether "-" may leave a channel out.
void checkCommandLineCodes(const std::optional<std::string>& network,
                           const std::optional<std::string>& station,
                           const std::optional<std::string>& location,
                           const std::optional<ChannelCodes>& channels,
                           ChannelGaps leaveOut = ChannelGaps::refused);

}  // namespace zarn::sdtool
