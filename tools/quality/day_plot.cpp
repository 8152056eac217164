/*
 * Turns a day's runs into lines of pixel columns, then derives the scale for drawing them.
 * startDayPlot fixes the clamped geometry and the empty cells, addRun folds each run into the
 * lines it touches, and dayPlotScale reads the filled cells without changing them. Cells keep only
 * ranges and tallies, so runs may arrive in any order.
 */
#include "day_plot.h"

#include <algorithm>
#include <span>

namespace zarn::quality {
namespace {

// Takes a copy because nth_element reorders it. The values must not be empty; an even number of
// them gives the upper middle one, so {1, 2, 3, 4} gives 3.
double upperMedian(std::vector<double> values) {
  const auto middle = values.begin() + values.size() / 2;
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

std::span<const PlotColumn> lineOf(const DayPlot& plot, std::int32_t line) {
  return std::span<const PlotColumn>{plot.cells}.subspan(
      static_cast<std::size_t>(line) * plot.columns, plot.columns);
}

}  // namespace

DayPlot startDayPlot(std::int64_t day, const DayPlotLayout& layout) {
  DayPlot plot;
  plot.day = clampedDay(day);
  plot.from = dayStart(plot.day);
  plot.lineSpan = std::clamp(layout.lineSpan, kShortestPlotLine, kDayLength);
  // Rounds up: 7-hour lines give 4, the last running from 21:00 to 04:00.
  plot.lines = static_cast<std::int32_t>((kDayLength + plot.lineSpan - 1) / plot.lineSpan);
  plot.columns = std::clamp(layout.columns, 1, kMaxPlotColumns);
  plot.cells.resize(static_cast<std::size_t>(plot.lines) * plot.columns);
  return plot;
}

RunProblem addRun(DayPlot& plot, const SampleRun& run) {
  if (const RunProblem problem = runProblem(run); problem != RunProblem::none) {
    return problem;
  }
  // Only the day's samples: the last line stops at midnight like the day.
  const IndexRange inDay = samplesWithin(run, plot.from, plot.from + kDayLength);
  // An empty range has no last sample for end - 1 below to name.
  if (inDay.empty()) {
    return RunProblem::none;
  }
  const Nanoseconds first = sampleTime(run, inDay.first);
  const Nanoseconds last = sampleTime(run, inDay.end - 1);
  for (std::int32_t line = 0; line < plot.lines; ++line) {
    const Nanoseconds start = plot.lineStart(line);
    if (start > last || start + plot.lineSpan <= first) {
      continue;
    }
    addToColumns(std::span<PlotColumn>{plot.cells}.subspan(
                     static_cast<std::size_t>(line) * plot.columns, plot.columns),
                 start, plot.lineSpan, run, inDay);
  }
  return RunProblem::none;
}

DayPlotScale dayPlotScale(const DayPlot& plot) {
  DayPlotScale scale;
  std::vector<double> excursions;
  for (std::int32_t line = 0; line < plot.lines; ++line) {
    std::vector<double> midpoints;
    for (const PlotColumn& column : lineOf(plot, line)) {
      if (column.drawable()) {
        midpoints.push_back((double{column.least} + column.greatest) / 2);
      }
    }
    // The empty entry keeps centres indexed by line, and adding no excursion keeps blank lines out
    // of the day's median.
    if (midpoints.empty()) {
      scale.centres.emplace_back();
      continue;
    }
    const double centre = upperMedian(midpoints);
    scale.centres.emplace_back(centre);
    double excursion = 0;
    for (const PlotColumn& column : lineOf(plot, line)) {
      if (column.drawable()) {
        excursion = std::max({excursion, column.greatest - centre, centre - column.least});
      }
    }
    excursions.push_back(excursion);
  }
  if (!excursions.empty()) {
    const double median = upperMedian(excursions);
    const double greatest = *std::max_element(excursions.begin(), excursions.end());
    // With 20 of 24 lines flat the median is 0, so a greatest excursion of 30 gives 60; a wholly
    // flat day gives 1.
    scale.amplitude = kDayPlotHeadroom * (median > 0 ? median : greatest > 0 ? greatest : 0.5);
  }
  return scale;
}

}  // namespace zarn::quality
