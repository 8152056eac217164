// The stream codes and the sample encoding a command line gives (export -f mseed, archive),
// and the codes a recording's streams get from them.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "card/header_report.h"
#include "card/stream_facts.h"
#include "seed/mseed_codes.h"
#include "seed/mseed_records.h"

namespace zarn::sdtool {

static_assert(kStationChannels == zarn_head::kChannels, "a station's channels are a recording's");

struct StreamCodeOptions {
  std::string network = "XX";
  std::optional<std::string> station;  // the instrument number when not given
  std::string location;
  std::optional<ChannelCodes> channels;  // defaultChannelCodes when not given; "-" leaves out
};

// The options that set the codes, for conflicts with others (archive --stations).
struct StreamCodeFlags {
  CLI::Option* network = nullptr;
  CLI::Option* station = nullptr;
  CLI::Option* location = nullptr;
};

// Adds --network, --station, --location and --channels to `command`; `kind` ("miniSEED" or
// empty) begins each option's help, `channelsHelp` is that of --channels.
StreamCodeFlags addStreamCodeOptions(CLI::App& command, StreamCodeOptions& codes,
                                     const std::string& kind, const std::string& channelsHelp);

// The names of the sample encodings, for --encoding.
const std::map<std::string, SampleEncoding>& encodingNames();
std::string encodingName(SampleEncoding encoding);

// Network, station and location of a recording's streams (no channel): the station is the
// instrument number as the host receives it (a stored 0 or less becomes 100) unless given.
StreamCodes stationCodesOf(const StreamCodeOptions& codes, const StreamFacts& streams);
// The channel codes given, an empty one standing for the default the rate, the sensor and
// the channel's name suggest.
ChannelCodes channelCodesOf(const std::optional<ChannelCodes>& channels, const StreamFacts& streams,
                            SensorKind sensor = SensorKind::broadband);

}  // namespace zarn::sdtool
