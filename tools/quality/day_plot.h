// The day plot of one channel-day: the day cut into lines (24 one-hour lines by default),
// each line into pixel columns holding the range of the host values that fall in them.
// Columns without samples are the gaps, drawn blank. Memory: the picture's columns alone.
//
// Scaling is per day: every line is drawn about its own centre (the median of its columns'
// midpoints, so a drifting mean does not push a line off its band) with one amplitude for
// the whole day, kDayPlotHeadroom x the median over the lines of each line's greatest
// excursion from its centre. A quiet line then fills about half its band, and an event
// stands out as the lines it saturates (drawn to the band's edges), which a scale per line
// would hide.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "plot_columns.h"
#include "sample_runs.h"

namespace zarn::quality {

inline constexpr Nanoseconds kShortestPlotLine = 60 * kNanosecondsPerSecond;
inline constexpr double kDayPlotHeadroom = 2.0;

struct DayPlotLayout {
  Nanoseconds lineSpan = kHourLength;  // clamped to [1 min, 1 day]
  std::int32_t columns = 1200;         // a line's, clamped to [1, kMaxPlotColumns]
};

struct DayPlot {
  std::int64_t day = 0;
  Nanoseconds from = 0;  // midnight
  Nanoseconds lineSpan = kHourLength;
  std::int32_t lines = 0;  // ceil(day / line span); the last may reach past midnight
  std::int32_t columns = 0;
  std::vector<PlotColumn> cells;  // line by line

  const PlotColumn& at(std::int32_t line, std::int32_t column) const {
    return cells[static_cast<std::size_t>(line) * columns + column];
  }
  Nanoseconds lineStart(std::int32_t line) const { return from + line * lineSpan; }
};

DayPlot startDayPlot(std::int64_t day, const DayPlotLayout& layout);
// Takes the run's samples in the day.
RunProblem addRun(DayPlot& plot, const SampleRun& run);

struct DayPlotScale {
  std::vector<std::optional<double>> centres;  // per line; none for a line without values
  double amplitude = 1;                        // host units a half band stands for; never 0
};

DayPlotScale dayPlotScale(const DayPlot& plot);

}  // namespace zarn::quality
