// The streaming accumulator of one channel's UTC day: fed the channel's runs in time order,
// it keeps the same few kilobytes however long the day's runs are, and gives the day's
// ChannelDayQuality at the end.
//
// Each day is judged on its own samples alone, those whose times fall in
// [midnight, next midnight), so a day read back from an archive's day file gives the same
// figures as the card's day it came from. A run may reach into other days; only its samples
// in this day are taken, and the wiring feeds it to each day it touches.
//
// Continuity: each sample covers one sample period from its time, cut at midnight.
//   - Between runs, a gap is where a run begins more than half a sample period (of the run
//     before) after the latest end so far, an overlap where it begins more than half a
//     period before it; a run inside the data before it is an overlap of its whole length.
//   - At the start of the day, a gap when the first sample lies a whole sample period or
//     more after midnight (in continuous data it lies less than one period after it).
//   - At the end, a gap when the data end more than half a sample period before midnight.
//   - A day without samples is one gap of the whole day.
//   Availability is 100 x (day - gap time) / day, so a shift of a run within the tolerance
//   costs no availability.
//
// A stretch of continuous data ends at every gap and overlap and where the rate changes;
// clipping runs, flat spans and spikes are judged within stretches, the other figures over
// every sample of the day. Noise: each UTC hour that has samples and meets no gap is full;
// the noise level is the RMS about its mean of the full hour with the smallest one (the
// earliest of equal ones), in counts.
#pragma once

#include <array>
#include <cstdint>

#include "channel_day_quality.h"
#include "clipping.h"
#include "exact_sums.h"
#include "flat_spans.h"
#include "sample_runs.h"
#include "spikes.h"

namespace zarn::quality {

struct ChannelDayAccumulator {
  std::int64_t day = 0;
  Nanoseconds from = 0;  // midnight
  Nanoseconds to = 0;    // the next midnight
  Continuity continuity;
  std::int64_t gaps = 0;
  Nanoseconds gapTime = 0;
  std::int64_t overlaps = 0;
  Nanoseconds overlapTime = 0;
  std::array<SpreadSums, kHoursPerDay> hours{};
  std::array<bool, kHoursPerDay> hourMeetsGap{};
  CountSums counts;
  ValueSums values;
  Clipping clipping;
  FlatSpans flat;
  Spikes spikes;
};

// A day counted from 1970-01-01, clamped to +-kDayLimit (every day a valid run reaches).
ChannelDayAccumulator startChannelDay(std::int64_t day);

// Takes the run's samples in the day; a run with a problem is left out whole and its
// problem returned.
RunProblem addRun(ChannelDayAccumulator& accumulator, const SampleRun& run);

// The day's figures; the accumulator is spent.
ChannelDayQuality finishChannelDay(ChannelDayAccumulator& accumulator);

}  // namespace zarn::quality
