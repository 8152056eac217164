// What the pictures and the report keep of one channel while its runs arrive in time order:
// the day plot and the quality of each UTC day it touches, and its envelope over a span.
// A day is handed on, finished, as soon as a run starts on a later day, so memory is the
// days in reach of the current run, whatever the span. The days between the channel's
// first and last one that hold no samples are handed on too (availability 0, a blank plot).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "quality/channel_day.h"
#include "quality/day_plot.h"
#include "quality/envelope.h"

namespace zarn::sdtool {

struct ChannelKey {
  std::int16_t instrument = 0;  // as the host receives it
  std::int32_t channel = 1;     // 1 to 5
  std::string name;             // as the host receives it
};

// "instrument 201 channel 1 (EW)"
std::string channelLabel(const ChannelKey& key);

struct ChannelWork {
  bool dayPlots = false;
  bool quality = false;
  bool envelope = false;
  quality::DayPlotLayout dayPlot;
  quality::EnvelopeLayout envelopeSpan;  // the channel's envelope, when `envelope`
};

struct ChannelDay {
  const ChannelKey* channel = nullptr;
  std::int64_t day = 0;
  const quality::DayPlot* plot = nullptr;  // when the work has day plots
  const quality::ChannelDayQuality* quality = nullptr;
};
using DayDone = std::function<void(const ChannelDay& day)>;

struct ChannelState {
  ChannelKey key;
  ChannelWork work;
  std::optional<std::int64_t> nextDay;  // the first day not yet handed on
  std::map<std::int64_t, quality::DayPlot> plots;
  std::map<std::int64_t, quality::ChannelDayAccumulator> days;
  std::optional<quality::Envelope> envelope;
  std::int64_t problemRuns = 0;  // runs left out (no usable rate, out of range)
};

ChannelState startChannel(const ChannelKey& key, const ChannelWork& work);

// Takes a run that starts no earlier than the runs before; the days before its start are
// finished and handed to `done`.
void takeRun(ChannelState& state, const quality::SampleRun& run, const DayDone& done);

// Hands on every day still open.
void finishChannel(ChannelState& state, const DayDone& done);

}  // namespace zarn::sdtool
