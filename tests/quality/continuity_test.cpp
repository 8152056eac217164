// Availability, gaps and overlaps of a channel-day from runs laid out on a 1 Hz clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "channel_day.h"
#include "quality_fixture.h"

namespace zarn::quality::testing {
namespace {

// Lays out runs of samples around one midnight, feeds them to a day accumulator and checks the
// figures it gives at the end. The path is startChannelDay, then addRun for each run in order of
// start time, then finishChannelDay; qualityOf wraps it for the table of layouts. Further tests
// offer one run to two neighbouring days, offer runs that must be refused, and try days and rates
// at the limits of 64-bit nanoseconds.
constexpr std::int64_t kDay = 20'000;  // 2024-10-04
constexpr Nanoseconds kMidnight = kDay * kDayLength;

// The offset may be negative or a day and more, for runs that begin outside the day under test.
struct RunAt {
  Nanoseconds offset;  // from midnight
  std::size_t samples;
};

// Gaps are also counted before the first sample and after the last one. `samples` counts doubled
// samples twice but leaves out those outside the day.
struct ContinuityCase {
  const char* label;
  std::vector<RunAt> runs;
  std::int64_t gaps;
  Nanoseconds gapTime;
  std::int64_t overlaps;
  Nanoseconds overlapTime;
  std::int64_t samples;
};

ChannelDayQuality qualityOf(const std::vector<RunAt>& runs) {
  ChannelDayAccumulator day = startChannelDay(kDay);
  for (const RunAt& at : runs) {
    // The trace lives for one turn of the loop only, so the day must be done with its samples when
    // addRun returns.
    const Trace trace = makeTrace(kMidnight + at.offset, 1.0, noise(at.samples, 500, 1));
    EXPECT_EQ(addRun(day, trace.run()), RunProblem::none);
  }
  return finishChannelDay(day);
}

TEST(QualityContinuity, GapsAndOverlapsOfPlantedLayouts) {
  std::vector<RunAt> hourly;
  for (int hour = 0; hour < 24; ++hour) {
    hourly.push_back({hours(hour), 3600});
  }
  const std::int64_t ms = 1'000'000;
  // At 1 Hz a run of n samples covers n seconds. 18000 samples from 0 end at 18000 s, so a next
  // run at 18600 s leaves 600 s. The run from 43170 s starts 30 s before the first one ends. The
  // run from -0.5 s has one sample before midnight, so 86400 of its 86401 count.
  const ContinuityCase cases[] = {
      {"24 hourly runs", hourly, 0, 0, 0, 0, 86400},
      {"a gap of ten minutes", {{0, 18000}, {seconds(18600), 67800}}, 1, seconds(600), 0, 0, 85800},
      {"0.4 s late: within half a period",
       {{0, 3600}, {seconds(3600) + 400 * ms, 82800}},
       0,
       0,
       0,
       0,
       86400},
      {"0.6 s late: a gap",
       {{0, 3600}, {seconds(3600) + 600 * ms, 82800}},
       1,
       600 * ms,
       0,
       0,
       86400},
      {"late start and early end", {{hours(1), 79200}}, 2, hours(2), 0, 0, 79200},
      {"an overlap of 30 s", {{0, 43200}, {seconds(43170), 43230}}, 0, 0, 1, seconds(30), 86430},
      {"a duplicate",
       {{0, 43200}, {0, 43200}, {seconds(43200), 43200}},
       0,
       0,
       1,
       seconds(43200),
       129600},
      {"continued from the day before", {{-500 * ms, 86401}}, 0, 0, 0, 0, 86400},
      {"first sample a period after midnight", {{seconds(1), 86399}}, 1, seconds(1), 0, 0, 86399},
      {"no samples", {}, 1, kDayLength, 0, 0, 0},
      {"only the next day", {{kDayLength, 100}}, 1, kDayLength, 0, 0, 0},
  };
  for (const ContinuityCase& c : cases) {
    SCOPED_TRACE(c.label);
    const ChannelDayQuality q = qualityOf(c.runs);
    EXPECT_EQ(q.day, kDay);
    EXPECT_EQ(q.gaps, c.gaps);
    EXPECT_EQ(q.gapTime, c.gapTime);
    EXPECT_EQ(q.overlaps, c.overlaps);
    EXPECT_EQ(q.overlapTime, c.overlapTime);
    EXPECT_EQ(q.samples, c.samples);
    // Only gaps lower availability: ten minutes missing give 100 * 85800 / 86400, about 99.31,
    // while the duplicate stays at 100 in spite of its 129600 samples.
    EXPECT_DOUBLE_EQ(q.availabilityPercent,
                     100.0 * static_cast<double>(kDayLength - c.gapTime) / 86'400e9);
  }
}

TEST(QualityContinuity, ARunAcrossMidnightCountsInEachDayWithItsOwnSamples) {
  // Two hours from 23:00 at 10 Hz, fed to both days.
  const Trace trace = makeTrace(kMidnight - hours(1), 10.0, noise(72000, 500, 2));
  // 72000 samples at 10 Hz last 7200 s, from 23:00 to 01:00. Both ends of the span are days the
  // run has samples in.
  const DaySpan days = daysOfRun(trace.run());
  EXPECT_EQ(days.first, kDay - 1);
  EXPECT_EQ(days.last, kDay);
  // Ending at midnight: the last sample is the day's.
  const Trace toMidnight = makeTrace(kMidnight - hours(1), 10.0, noise(36000, 5, 2));
  EXPECT_EQ(daysOfRun(toMidnight.run()).last, kDay - 1);
  // A run without samples gives first > last, so a loop from first to last makes no turn.
  EXPECT_GT(daysOfRun(makeTrace(kMidnight, 1.0, {}).run()).first,
            daysOfRun(makeTrace(kMidnight, 1.0, {}).run()).last);
  ChannelDayAccumulator before = startChannelDay(kDay - 1);
  ChannelDayAccumulator after = startChannelDay(kDay);
  ASSERT_EQ(addRun(before, trace.run()), RunProblem::none);
  ASSERT_EQ(addRun(after, trace.run()), RunProblem::none);
  const ChannelDayQuality first = finishChannelDay(before);
  const ChannelDayQuality second = finishChannelDay(after);
  EXPECT_EQ(first.samples, 36000);
  EXPECT_EQ(second.samples, 36000);
  // Each day: the hour away from midnight is the gap, midnight itself none.
  EXPECT_EQ(first.gaps, 1);
  // The day before lacks 00:00 to 23:00, the day after 01:00 to 24:00.
  EXPECT_EQ(first.gapTime, hours(23));
  EXPECT_EQ(second.gaps, 1);
  EXPECT_EQ(second.gapTime, hours(23));
  // Sample 36000 is the one at midnight: it is left out here and begins the range of the next day.
  EXPECT_EQ(first.countMin, *std::min_element(trace.counts.begin(), trace.counts.begin() + 36000));
  EXPECT_EQ(second.countMin, *std::min_element(trace.counts.begin() + 36000, trace.counts.end()));
}

TEST(QualityContinuity, ARunThatCannotBePlacedIsLeftOutWhole) {
  const std::vector<std::int32_t> counts(100, 7);
  const std::vector<float> values(100, 7.0f);
  const std::vector<float> fewer(99, 7.0f);
  struct BadRun {
    const char* label;
    SampleRun run;
    RunProblem problem;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Bad runs differ from a good one in a single point. At 1e-17 Hz one period is 1e17 s, or 1e26
  // ns, far more than 64 bits hold.
  const BadRun cases[] = {
      {"rate 0", {kMidnight, 0.0, counts, values}, RunProblem::badRate},
      {"negative rate", {kMidnight, -1.0, counts, values}, RunProblem::badRate},
      {"NaN rate", {kMidnight, nan, counts, values}, RunProblem::badRate},
      {"infinite rate", {kMidnight, 1.0 / 0.0, counts, values}, RunProblem::badRate},
      {"fewer values than counts", {kMidnight, 1.0, counts, fewer}, RunProblem::lengthMismatch},
      {"start beyond the time axis", {kTimeLimit + 1, 1.0, counts, values}, RunProblem::outOfRange},
      {"longer than the time axis", {kMidnight, 1e-17, counts, values}, RunProblem::outOfRange},
  };
  for (const BadRun& c : cases) {
    SCOPED_TRACE(c.label);
    ChannelDayAccumulator day = startChannelDay(kDay);
    EXPECT_EQ(addRun(day, c.run), c.problem);
    const ChannelDayQuality q = finishChannelDay(day);
    // A refused run leaves no trace: the day ends as if nothing had been fed, one gap from
    // midnight to midnight.
    EXPECT_EQ(q.samples, 0);
    EXPECT_EQ(q.gapTime, kDayLength);
  }
}

TEST(QualityContinuity, DaysAndRatesAtTheEdgesHaveDefinedFigures) {
  // Days beyond the stored start times are moved to the nearest one that can be stored.
  EXPECT_EQ(startChannelDay(1'000'000'000).day, kDayLimit);
  // A billion days are 8.64e22 ns, past the 64-bit range, so the day has to be limited before it
  // is multiplied.
  EXPECT_EQ(startChannelDay(-1'000'000'000).day, -kDayLimit);
  // Rounds down, not towards zero: the nanosecond before the epoch belongs to day -1.
  EXPECT_EQ(dayOf(-1), -1);
  EXPECT_EQ(dayOf(kDayLength), 1);
  // A run that starts in 2035 and runs on for decades (one sample a day or so) keeps
  // every day it reaches as a day of its own.
  const Trace late = makeTrace(24'000 * kDayLength, 1e-5, noise(10000, 10, 5));
  ASSERT_EQ(runProblem(late.run()), RunProblem::none);
  // The period is 100000 s, so the last sample lies 9999 * 100000 s, or 11572.9 days, after the
  // start: day 35572.
  const DaySpan reached = daysOfRun(late.run());
  EXPECT_EQ(reached.last, dayOf(sampleTime(late.run(), 9999)));
  EXPECT_EQ(startChannelDay(reached.last).day, reached.last);
  EXPECT_EQ(dayStart(reached.last), reached.last * kDayLength);

  // At 4 GHz a sample period rounds to 0 ns: a run from midnight still leaves no gap there.
  ChannelDayAccumulator day = startChannelDay(kDay);
  const Trace fast = makeTrace(kMidnight, 4e9, noise(1000, 10, 4));
  ASSERT_EQ(addRun(day, fast.run()), RunProblem::none);
  const ChannelDayQuality q = finishChannelDay(day);
  EXPECT_EQ(q.samples, 1000);
  EXPECT_EQ(q.gaps, 1);  // only after the last sample
  // 1000 samples of 0.25 ns cover 250 ns, although a single rounded period would give 0.
  EXPECT_EQ(q.gapTime, kDayLength - 250);
}

}  // namespace
}  // namespace zarn::quality::testing
