#include "card/stream_facts.h"

#include <string_view>

#include "bytes/fixed_text.h"
#include "common/display_text.h"
#include "tsheader/channel_descriptor.h"

namespace zarn::sdtool {
namespace {

namespace cd = channel_descriptor;

// The channel's name in the host's fixed text: the stored six bytes, or the descriptor's
// default when the stored name begins with a zero byte.
std::string hostChannelName(const ZARN02_HEAD& sd, std::int32_t channel) {
  std::array<std::uint8_t, cd::kNameLength> field{};
  const auto stored = sd.channelName(channel);
  if (stored[0] != 0) {
    fillFixedText(field, std::string(stored.begin(), stored.end()));
  } else {
    fillFixedText(field, cd::kDefaultName);
  }
  return displayText(field);
}

}  // namespace

StreamFacts streamFacts(const RecordingFacts& facts) {
  const ZARN02_HEAD& sd = facts.sdHeader;
  StreamFacts streams;
  streams.sampleRate = sd.sampleRate();
  streams.instrumentNumber = sd.instrumentNumber();
  for (std::int32_t channel = 1; channel <= zarn_head::kChannels; ++channel) {
    streams.channelNames[channel - 1] = hostChannelName(sd, channel);
  }
  return streams;
}

}  // namespace zarn::sdtool
