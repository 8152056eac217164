// The quality figures of one channel on one UTC day, every one named with its unit, and the
// table the writers (table, CSV, JSON) walk to show them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "sample_runs.h"

namespace zarn::quality {

struct ChannelDayQuality {
  std::int64_t day = 0;  // days since 1970-01-01

  // Continuity within the day (see channel_day.h for the rules).
  double availabilityPercent = 0;  // 100 x (day - gap time) / day
  std::int64_t gaps = 0;
  Nanoseconds gapTime = 0;
  std::int64_t overlaps = 0;
  Nanoseconds overlapTime = 0;

  // Counts: the signed 24-bit samples, every one fed for the day (overlaps included).
  std::int64_t samples = 0;
  std::optional<std::int32_t> countMin;
  std::optional<std::int32_t> countMax;
  std::optional<double> countMean;
  std::optional<double> countRms;

  // The host's values of the same samples, over the finite ones.
  std::int64_t nonFiniteValues = 0;
  std::optional<float> valueMin;
  std::optional<float> valueMax;
  std::optional<double> valueMean;
  std::optional<double> valueRms;

  // Clipping at the 24-bit limits.
  std::int64_t clippedHigh = 0;
  std::int64_t clippedLow = 0;
  std::int64_t clippedRuns = 0;
  std::int64_t longestClippedRun = 0;  // samples

  // Flat spans.
  std::int64_t flatSpans = 0;
  std::int64_t flatSamples = 0;
  Nanoseconds flatTime = 0;
  Nanoseconds longestFlat = 0;

  // Spikes.
  std::int64_t spikes = 0;
  std::int64_t largestSpike = 0;  // counts, the greatest height of a spike

  // Noise: the RMS about its mean of the quietest full hour.
  std::int32_t fullHours = 0;
  std::optional<double> noiseRms;         // counts
  std::optional<std::int32_t> noiseHour;  // 0..23, UTC
};

// A figure as a writer needs it: an exact integer, a real, a length of time (exact
// nanoseconds, shown in seconds), or none (a mean of no samples).
struct FieldValue {
  enum class Kind { none, integer, real, duration };
  Kind kind = Kind::none;
  std::int64_t integer = 0;  // integer, and duration in nanoseconds
  double real = 0;
};

struct QualityField {
  std::string_view name;  // snake_case, for CSV headers and JSON keys
  std::string_view unit;
  std::string_view meaning;
  FieldValue (*read)(const ChannelDayQuality& quality);
};

// Every figure of a channel-day, in the order writers show them.
std::span<const QualityField> qualityFields();

}  // namespace zarn::quality
