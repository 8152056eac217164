/*
 * Registers the stream code options on a command, then turns the parsed values into a recording's
 * codes. Parsing writes straight into the caller's StreamCodeOptions, so that object must outlive
 * the parse. What stays unset is filled in afterwards by stationCodesOf and channelCodesOf, which
 * need the facts of a recording that the command line does not know.
 */
#include "zarnsd/stream_options.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace zarn::sdtool {
namespace {

// "miniSEED network code" or "Network code".
std::string helpOf(const std::string& kind, const std::string& what) {
  if (!kind.empty()) {
    return kind + " " + what;
  }
  std::string text = what;
  // The cast comes first because toupper is undefined for a negative char.
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

StreamCodeFlags addStreamCodeOptions(CLI::App& command, StreamCodeOptions& codes,
                                     const std::string& kind, const std::string& channelsHelp) {
  StreamCodeFlags flags;
  flags.network = command.add_option("--network", codes.network, helpOf(kind, "network code"))
                      ->capture_default_str();
  flags.station = command.add_option(
      "--station", codes.station,
      helpOf(kind,
             "station code (default: the instrument number; 100 for a stored number of "
             "0 or less)"));
  flags.location = command.add_option("--location", codes.location,
                                      helpOf(kind, "location code (default: empty)"));
  // The codes go through a callback because the target is an optional array: it stays unset, and
  // so means the defaults, unless the option is given.
  command
      .add_option_function<std::vector<std::string>>(
          "--channels",
          [&codes](const std::vector<std::string>& words) {
            ChannelCodes channels;
            // The copy stops at the shorter of the two, so the array is never overrun; codes
            // without a word stay empty.
            std::copy_n(words.begin(), std::min(words.size(), channels.size()), channels.begin());
            codes.channels = channels;
          },
          channelsHelp)
      ->expected(static_cast<int>(kStationChannels));
  return flags;
}

const std::map<std::string, SampleEncoding>& encodingNames() {
  static const std::map<std::string, SampleEncoding> names{{"float32", SampleEncoding::float32},
                                                           {"steim2", SampleEncoding::steim2}};
  return names;
}

// Searches the map by value, so a name added to encodingNames works in both directions. An
// encoding without a name there gives "?".
std::string encodingName(SampleEncoding encoding) {
  for (const auto& [name, value] : encodingNames()) {
    if (value == encoding) {
      return name;
    }
  }
  return "?";
}

StreamCodes stationCodesOf(const StreamCodeOptions& codes, const StreamFacts& streams) {
  // The channel is left empty for the caller to fill in, stream by stream.
  return {codes.network,
          codes.station.value_or(std::to_string(streams.instrumentNumber)),
          codes.location,
          {}};
}

ChannelCodes channelCodesOf(const std::optional<ChannelCodes>& channels, const StreamFacts& streams,
                            SensorKind sensor) {
  const std::vector<std::string> names(streams.channelNames.begin(), streams.channelNames.end());
  return channelCodesFor(channels,
                         defaultChannelCodes(usableSampleRate(streams.sampleRate), names, sensor));
}

}  // namespace zarn::sdtool
