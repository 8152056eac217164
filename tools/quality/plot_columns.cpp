/*
 * Maps times to pixel columns and folds a run's samples into them. addToColumns cuts the run to
 * the span, finds its first and last column with columnOf, and splits the samples between them at
 * each columnStart for addToColumn. The two mappings must agree at column edges, or samples would
 * land in a neighbouring column.
 */
#include "plot_columns.h"

#include <algorithm>
#include <cmath>

#include "exact_sums.h"

namespace zarn::quality {

// Over 10 ns in 3 columns, column 1 starts at ceil(10 / 3) = 4: columnOf puts time 4 in column 1
// and time 3 in column 0.
Nanoseconds columnStart(Nanoseconds from, Nanoseconds span, std::int32_t columns,
                        std::int32_t column) {
  // ceil(column x span / columns): the first time whose column is `column`.
  const Signed128 scaled = static_cast<Signed128>(column) * span;
  return from + static_cast<Nanoseconds>((scaled + columns - 1) / columns);
}

std::int32_t columnOf(Nanoseconds from, Nanoseconds span, std::int32_t columns, Nanoseconds time) {
  if (time <= from) {
    return 0;
  }
  // Needs 128 bits: two days of nanoseconds times 65,536 columns is about 1.1e19, past the 64-bit
  // limit.
  const Signed128 scaled = static_cast<Signed128>(time - from) * columns / span;
  return static_cast<std::int32_t>(std::min<Signed128>(scaled, columns - 1));
}

void addToColumn(PlotColumn& column, const SampleRun& run, IndexRange range) {
  float least = column.least;
  float greatest = column.greatest;
  std::int64_t clipped = column.clipped;
  for (std::int64_t i = range.first; i < range.end; ++i) {
    const float value = run.values[i];
    if (std::isfinite(value)) {
      least = std::min(least, value);
      greatest = std::max(greatest, value);
    }
    // Clipping is judged by the count, so a sample whose host value is not finite can still be
    // clipped.
    const std::int32_t count = run.counts[i];
    clipped += count == kHighestCount || count == kLowestCount ? 1 : 0;
  }
  column.least = least;
  column.greatest = greatest;
  column.clipped = clipped;
  column.samples += range.end - range.first;
}

void addToColumns(std::span<PlotColumn> columns, Nanoseconds from, Nanoseconds span,
                  const SampleRun& run, IndexRange within) {
  const auto count = static_cast<std::int32_t>(columns.size());
  IndexRange range = samplesWithin(run, from, from + span);
  range.first = std::max(range.first, within.first);
  range.end = std::min(range.end, within.end);
  if (range.empty() || count == 0) {
    return;
  }
  const std::int32_t first = columnOf(from, span, count, sampleTime(run, range.first));
  const std::int32_t last = columnOf(from, span, count, sampleTime(run, range.end - 1));
  std::int64_t index = range.first;
  // Each column takes [index, end) and passes end on, so no sample is taken twice; a column
  // between samples gets an empty range. Samples at 0, 3, 6 and 9 ns of a 10 ns span in 3 columns
  // split as two, one and one.
  for (std::int32_t column = first; column <= last; ++column) {
    const std::int64_t end =
        column == last ? range.end
                       : std::min(range.end, firstSampleAtOrAfter(
                                                 run, columnStart(from, span, count, column + 1)));
    addToColumn(columns[column], run, {index, end});
    index = end;
  }
}

}  // namespace zarn::quality
