// What a picture keeps of a stretch of time: per pixel column the least and greatest finite
// host value that falls into it and how many of its samples are clipped. Columns cut a span
// of time evenly: time t lies in column floor((t - from) x columns / span).
#pragma once

#include <cstdint>
#include <limits>
#include <span>

#include "sample_runs.h"

namespace zarn::quality {

// Pictures are at most this many columns wide, so a column's start stays exact in 64 bits
// for any span a day plot draws.
inline constexpr std::int32_t kMaxPlotColumns = 65'536;

struct PlotColumn {
  float least = std::numeric_limits<float>::infinity();
  float greatest = -std::numeric_limits<float>::infinity();
  std::int64_t samples = 0;  // finite or not
  std::int64_t clipped = 0;  // at a 24-bit limit
  bool empty() const { return samples == 0; }
  bool drawable() const { return least <= greatest; }  // a finite value fell in
};

// The first time of column `column` (0..columns) of [from, from + span).
Nanoseconds columnStart(Nanoseconds from, Nanoseconds span, std::int32_t columns,
                        std::int32_t column);
// The column of `time`, clamped to [0, columns - 1].
std::int32_t columnOf(Nanoseconds from, Nanoseconds span, std::int32_t columns, Nanoseconds time);

// Takes samples [range) of a run into `column`.
void addToColumn(PlotColumn& column, const SampleRun& run, IndexRange range);

// Takes the run's samples in [from, from + span), and among them those in `within`, into
// their columns.
void addToColumns(std::span<PlotColumn> columns, Nanoseconds from, Nanoseconds span,
                  const SampleRun& run, IndexRange within);

}  // namespace zarn::quality
