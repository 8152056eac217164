// The day plot and the envelope: each column holds exactly the range of the samples whose
// times fall in it, a planted event lands on its hour line and column, a gap stays empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "day_plot.h"
#include "envelope.h"
#include "quality_fixture.h"

namespace zarn::quality::testing {
namespace {

constexpr std::int64_t kDay = 20'000;
constexpr Nanoseconds kMidnight = kDay * kDayLength;

struct ColumnCase {
  const char* label;
  Nanoseconds start;  // from midnight
  double rate;
  std::size_t samples;
  DayPlotLayout layout;
};

TEST(QualityPlots, EachDayPlotColumnHoldsTheRangeOfItsSamples) {
  const ColumnCase cases[] = {
      {"uneven columns, a rate without whole nanoseconds",
       seconds(7),
       3.0,
       20000,
       {kHourLength, 7}},
      // 1 h / 7 columns: column 1 starts at 514285714285.71 ns.
      {"a sample under a nanosecond before a column", 514'285'714'285, 1.0, 10, {kHourLength, 7}},
      {"from the day before into the day", -seconds(1000), 0.7, 3000, {kHourLength, 13}},
      {"into the next day, lines of 25 minutes",
       kDayLength - seconds(1800),
       2.0,
       7200,
       {25 * 60 * kNanosecondsPerSecond, 11}},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Trace trace = makeTrace(kMidnight + c.start, c.rate, noise(c.samples, 1000, 5), 0.3f);
    DayPlot plot = startDayPlot(kDay, c.layout);
    ASSERT_EQ(addRun(plot, trace.run()), RunProblem::none);
    std::vector<PlotColumn> expected(plot.cells.size());
    for (std::size_t i = 0; i < c.samples; ++i) {
      // The long way: the sample's own time, its line and its place in the line.
      const Nanoseconds t = trace.start + std::llround(static_cast<double>(i) / c.rate * 1e9);
      if (t < kMidnight || t >= kMidnight + kDayLength) {
        continue;
      }
      const Nanoseconds offset = t - kMidnight;
      const auto line = static_cast<std::size_t>(offset / plot.lineSpan);
      const auto column =
          static_cast<std::size_t>(offset % plot.lineSpan * plot.columns / plot.lineSpan);
      PlotColumn& e = expected[line * plot.columns + column];
      e.least = std::min(e.least, trace.values[i]);
      e.greatest = std::max(e.greatest, trace.values[i]);
      ++e.samples;
    }
    for (std::size_t k = 0; k < expected.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(plot.cells[k].samples, expected[k].samples);
      EXPECT_EQ(plot.cells[k].least, expected[k].least);
      EXPECT_EQ(plot.cells[k].greatest, expected[k].greatest);
    }
  }
}

// A 10 Hz day of noise (+-500) in hourly runs with 05:00 to 05:30 missing, and an event of
// 60 s at 13:25 whose samples 13:25:30 to 13:25:32 clip.
std::vector<Trace> plantedDay() {
  std::vector<Trace> runs;
  for (std::int64_t hour = 0; hour < 24; ++hour) {
    std::vector<std::int32_t> counts = noise(36000, 500, 100 + hour);
    Nanoseconds start = kMidnight + hours(hour);
    if (hour == 5) {
      counts.erase(counts.begin(), counts.begin() + 18000);
      start += seconds(1800);
    }
    if (hour == 13) {
      for (std::size_t i = 15000; i < 15600; ++i) {
        counts[i] = (i % 2 ? -1 : 1) * 3'000'000;
      }
      std::fill(counts.begin() + 15300, counts.begin() + 15320, kHighestCount);
    }
    runs.push_back(makeTrace(start, 10.0, std::move(counts), 2.0f));
  }
  return runs;
}

TEST(QualityPlots, ThePlantedEventIsOnItsHourLineAndTheGapIsEmpty) {
  DayPlot plot = startDayPlot(kDay, {});
  for (const Trace& trace : plantedDay()) {
    ASSERT_EQ(addRun(plot, trace.run()), RunProblem::none);
  }
  ASSERT_EQ(plot.lines, 24);
  ASSERT_EQ(plot.columns, 1200);  // 3 s a column
  const float noiseTop = hostValue(500, 2.0f);
  for (std::int32_t line = 0; line < 24; ++line) {
    for (std::int32_t column = 0; column < 1200; ++column) {
      SCOPED_TRACE(::testing::Message() << "line " << line << " column " << column);
      const PlotColumn& cell = plot.at(line, column);
      const bool inGap = line == 5 && column < 600;
      const bool inEvent = line == 13 && column >= 500 && column < 520;
      EXPECT_EQ(cell.empty(), inGap);
      if (!inGap) {
        EXPECT_EQ(cell.greatest > noiseTop, inEvent);
      }
      EXPECT_EQ(cell.clipped, line == 13 && column == 510 ? 20 : 0);
    }
  }
  const DayPlotScale scale = dayPlotScale(plot);
  // One day's scale, set by the quiet lines: the event saturates its line.
  EXPECT_GT(scale.amplitude, 2 * 0.9 * noiseTop);
  EXPECT_LE(scale.amplitude, 2 * 2 * noiseTop);
  EXPECT_TRUE(scale.centres[5].has_value());
}

TEST(QualityPlots, TheEnvelopeOfDaysShowsTheEventAndMarksTheGap) {
  // Three days, 288 columns of 15 minutes; the planted day is the middle one.
  Envelope envelope = startEnvelope({kMidnight - kDayLength, kMidnight + 2 * kDayLength, 288});
  for (std::int64_t day : {-1, 1}) {
    for (std::int64_t hour = 0; hour < 24; ++hour) {
      const Trace quiet = makeTrace(kMidnight + day * kDayLength + hours(hour), 10.0,
                                    noise(36000, 500, 200 + hour), 2.0f);
      if (day == 1) {
        continue;  // the day after is missing but for its first hour
      }
      ASSERT_EQ(addRun(envelope, quiet.run()), RunProblem::none);
    }
  }
  for (const Trace& trace : plantedDay()) {
    ASSERT_EQ(addRun(envelope, trace.run()), RunProblem::none);
  }
  ASSERT_EQ(
      addRun(envelope, makeTrace(kMidnight + kDayLength, 10.0, noise(36000, 500, 9), 2.0f).run()),
      RunProblem::none);
  const float noiseTop = hostValue(500, 2.0f);
  for (std::int32_t column = 0; column < 288; ++column) {
    SCOPED_TRACE(column);
    const PlotColumn& cell = envelope.cells[column];
    const bool inGap = column >= 96 + 20 && column < 96 + 22;  // 05:00 to 05:30
    const bool after = column >= 192 + 4;                      // from 01:00 of the day after
    EXPECT_EQ(cell.empty(), inGap || after);
    EXPECT_EQ(envelope.gap[column], inGap);
    EXPECT_EQ(!cell.empty() && cell.greatest > noiseTop, column == 96 + 53);  // 13:15 to 13:30
    EXPECT_EQ(cell.clipped > 0, column == 96 + 53);
  }
}

}  // namespace
}  // namespace zarn::quality::testing
