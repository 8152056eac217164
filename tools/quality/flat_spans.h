// Flat spans: the same count in consecutive samples of one stretch of continuous data for
// at least kFlatMinimumSeconds (and at least two samples).
//
// A live sensor behind a 24-bit digitiser never holds one count for a minute: even a quiet
// vault's noise moves it by several counts every second, and a clipped event stays at its
// limit for seconds, not a minute. A minute therefore flags a dead channel, a disconnected
// sensor or a stuck converter without flagging quiet data, at every rate the instruments
// record at.
#pragma once

#include <cstdint>
#include <span>

#include "sample_runs.h"

namespace zarn::quality {

inline constexpr double kFlatMinimumSeconds = 60.0;

// The samples a flat span needs at `sampleRate`: ceil(60 s x rate), at least 2, at most
// 2^53.
std::int64_t flatMinimumSamples(double sampleRate);

struct FlatSpans {
  std::int64_t spans = 0;
  std::int64_t samples = 0;  // in the spans
  Nanoseconds time = 0;      // the spans' lengths, each samples / rate
  Nanoseconds longest = 0;
  // The stretch under way: its count, how many samples held it, at what rate.
  std::int32_t value = 0;
  std::int64_t length = 0;
  double sampleRate = 0;
};

// Counts of one run (or its part in a day) at `sampleRate`.
void addFlat(FlatSpans& flat, std::span<const std::int32_t> counts, double sampleRate);
// The data stop being continuous: a flat stretch under way is judged.
void endFlatStretch(FlatSpans& flat);

}  // namespace zarn::quality
