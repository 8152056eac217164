// The envelope of one channel over any span (a card's days, an archive's): per pixel
// column the range of the host values, with the columns a gap between runs reaches into
// marked. Memory: the picture's columns alone.
#pragma once

#include <cstdint>
#include <vector>

#include "plot_columns.h"
#include "sample_runs.h"

namespace zarn::quality {

struct EnvelopeLayout {
  Nanoseconds from = 0;
  Nanoseconds to = 0;           // a span of less than 1 ns is taken as 1 ns
  std::int32_t columns = 1200;  // clamped to [1, kMaxPlotColumns]
};

struct Envelope {
  Nanoseconds from = 0;
  Nanoseconds span = 1;
  std::int32_t columns = 0;
  std::vector<PlotColumn> cells;
  // Columns that a gap between runs reaches into; columns without samples are gaps too.
  std::vector<bool> gap;
  Continuity continuity;
};

Envelope startEnvelope(const EnvelopeLayout& layout);
// Runs in time order; samples outside the span are left out.
RunProblem addRun(Envelope& envelope, const SampleRun& run);

}  // namespace zarn::quality
