// Generated sample runs for the quality tests: counts with the host's values beside them,
// as the plug-in's kernels make them ((count x 256) x factor in float32).
#pragma once

#include <cstdint>
#include <vector>

#include "sample_runs.h"

namespace zarn::quality::testing {

constexpr Nanoseconds seconds(std::int64_t s) {
  return s * kNanosecondsPerSecond;
}
constexpr Nanoseconds hours(std::int64_t h) {
  return h * kHourLength;
}

inline float hostValue(std::int32_t count, float factor) {
  return static_cast<float>(count * 256) * factor;
}

struct Trace {
  Nanoseconds start = 0;
  double sampleRate = 1;
  std::vector<std::int32_t> counts;
  std::vector<float> values;

  SampleRun run() const { return {start, sampleRate, counts, values}; }
};

inline Trace makeTrace(Nanoseconds start, double sampleRate, std::vector<std::int32_t> counts,
                       float factor = 1.0f) {
  Trace trace{start, sampleRate, std::move(counts), {}};
  for (const std::int32_t count : trace.counts) {
    trace.values.push_back(hostValue(count, factor));
  }
  return trace;
}

// Reproducible noise, uniform in [-amplitude, amplitude], around `offset`.
inline std::vector<std::int32_t> noise(std::size_t samples, std::int32_t amplitude,
                                       std::uint64_t seed, std::int32_t offset = 0) {
  std::vector<std::int32_t> counts(samples);
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  const auto span = static_cast<std::uint64_t>(2 * amplitude + 1);
  for (auto& count : counts) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    count = offset + static_cast<std::int32_t>((state >> 33) % span) - amplitude;
  }
  return counts;
}

}  // namespace zarn::quality::testing
