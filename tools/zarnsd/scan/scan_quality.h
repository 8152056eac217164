// scan --quality: per instrument, the channels that the samples show dead, flat or clipped,
// summed over the card's days from the channel-day figures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/time.h"
#include "zarnsd/quality/channel_day_feed.h"
#include "zarnsd/quality/channel_day_figures.h"

namespace zarn::sdtool {

struct ChannelQualitySummary {
  std::int32_t channel = 0;  // 1..5
  std::string name;
  std::int64_t samples = 0;
  std::int64_t flatSamples = 0;
  Nanoseconds flatTime = 0;
  Nanoseconds longestFlat = 0;
  std::int64_t clipped = 0;  // at either limit
  std::int64_t clippedRuns = 0;
  std::int64_t spikes = 0;
  // Every sample lies in a flat span.
  bool dead() const { return samples > 0 && flatSamples == samples; }
};

struct InstrumentQualitySummary {
  std::int16_t instrument = 0;
  std::vector<ChannelQualitySummary> channels;  // 1..5
};

// By instrument number, as the inventory lists them.
std::vector<InstrumentQualitySummary> summarizeQuality(const ChannelDayFeed& feed,
                                                       const FeedFigures& figures);

// "dead (one count throughout): ch5 AUX5; flat: ch3 EW 64800 s (18 h), longest 64800 s
// (18 h); clipped: ch1 UD 4 samples in 2 runs", or "no dead, flat or clipped channel".
std::string qualityLine(const InstrumentQualitySummary& summary);

nlohmann::ordered_json qualityJson(const InstrumentQualitySummary& summary);

}  // namespace zarn::sdtool
