// What a recording's streams are named and timed by, the values the host receives, read from
// the SD header alone: the archive and the miniSEED export need these three, not the host's
// whole header.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "card/sd_recording.h"

namespace zarn::sdtool {

struct StreamFacts {
  float sampleRate = 0;               // as stored, as the host receives it
  std::int16_t instrumentNumber = 0;  // a stored 0 or less reaches the host as 100
  std::array<std::string, zarn_head::kChannels> channelNames;  // trimmed, as the host has them
};

// For a readable recording.
StreamFacts streamFacts(const RecordingFacts& facts);

}  // namespace zarn::sdtool
