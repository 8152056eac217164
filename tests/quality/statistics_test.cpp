// Sample statistics of a channel-day in counts and in the host's values, and the noise
// level, on generated days whose figures are known exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "channel_day.h"
#include "quality_fixture.h"

namespace zarn::quality::testing {
namespace {

// Builds synthetic channel-days and compares the finished figures with values worked out by hand
// or by a second, slower calculation. Each test starts an accumulator for the same day number,
// feeds it runs whose start times are offsets from that day's midnight, then finishes it and
// checks the result. A run carries integer counts together with the floats derived from them, so
// one pass exercises the count figures and the host-value figures side by side. The later tests
// vary the order of the runs, the sign and finiteness of the values, and the gaps between runs.
constexpr std::int64_t kDay = 20'000;
constexpr Nanoseconds kMidnight = kDay * kDayLength;

using CountAt = std::function<std::int32_t(std::int64_t index)>;

// A whole day at `rate` in 24 hourly runs, count i of the day given by `countAt`.
ChannelDayQuality hourlyDay(double rate, const CountAt& countAt, float factor = 1.0f) {
  ChannelDayAccumulator day = startChannelDay(kDay);
  // The rate must give a whole number of samples per hour, as 1 and 200 Hz do. A fraction would be
  // cut off here and leave a hole before the next hourly run.
  const auto perHour = static_cast<std::int64_t>(rate * 3600);
  for (std::int64_t hour = 0; hour < 24; ++hour) {
    std::vector<std::int32_t> counts(perHour);
    for (std::int64_t i = 0; i < perHour; ++i) {
      // The index counts from midnight, not from the start of the run, so a pattern such as i % 6
      // carries on across hour boundaries.
      counts[i] = countAt(hour * perHour + i);
    }
    const Trace trace = makeTrace(kMidnight + hours(hour), rate, std::move(counts), factor);
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_EQ(addRun(day, trace.run()), RunProblem::none);
  }
  return finishChannelDay(day);
}

// One generated day and its expected figures. The RMS is taken about zero, not about the mean: a
// constant -8388608 has an RMS of 8388608.
struct CountCase {
  const char* label;
  double rate;
  CountAt countAt;
  std::int32_t min;
  std::int32_t max;
  double mean;
  double rms;
};

// The expected figures follow from one period of each pattern. The alternating limits -8388608 and
// 8388607 average -0.5, and their mean square is (2^46 + (2^23 - 1)^2) / 2 = 70368735789056.5.
// With the large offset, each three samples hold one -5000001 and two -5000000, whose squares sum
// to 75000010000001.
TEST(QualityStatistics, CountFiguresAreExactWhereWideSumsAreNeeded) {
  // At 200 Hz a day of full-scale samples sums squares past 2^63.
  const CountCase cases[] = {
      {"a day at the lower limit", 200, [](std::int64_t) { return kLowestCount; }, kLowestCount,
       kLowestCount, -8388608.0, 8388608.0},
      {"alternating limits", 200,
       [](std::int64_t i) { return i % 2 ? kLowestCount : kHighestCount; }, kLowestCount,
       kHighestCount, -0.5, std::sqrt(70368735789056.5)},
      {"one sixth above zero", 1, [](std::int64_t i) { return i % 6 == 0 ? 1 : 0; }, 0, 1,
       1.0 / 6.0, std::sqrt(1.0 / 6.0)},
      {"a third below a large offset", 1,
       [](std::int64_t i) { return i % 3 == 0 ? -5'000'001 : -5'000'000; }, -5'000'001, -5'000'000,
       -5'000'000.0 - 1.0 / 3.0, std::sqrt(75000010000001.0 / 3.0)},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.label);
    const ChannelDayQuality q = hourlyDay(c.rate, c.countAt);
    EXPECT_EQ(q.samples, static_cast<std::int64_t>(c.rate * 86400));
    EXPECT_EQ(q.countMin, c.min);
    EXPECT_EQ(q.countMax, c.max);
    // Stops the test if either optional is empty, since the next checks dereference both.
    ASSERT_TRUE(q.countMean && q.countRms);
    EXPECT_DOUBLE_EQ(*q.countMean, c.mean);
    EXPECT_DOUBLE_EQ(*q.countRms, c.rms);
  }
}

TEST(QualityStatistics, HostValuesAreTheDeliveredFloats) {
  const float factor = 0.1f;  // no power of two: every value is rounded to float32
  const ChannelDayQuality constant = hourlyDay(
      1, [](std::int64_t) { return 1'234'567; }, factor);
  const float value = hostValue(1'234'567, factor);
  EXPECT_EQ(constant.valueMin, value);
  EXPECT_EQ(constant.valueMax, value);
  EXPECT_EQ(constant.valueMean, static_cast<double>(value));
  EXPECT_DOUBLE_EQ(*constant.valueRms, static_cast<double>(value));

  // A negative factor turns the least count into the greatest value.
  const ChannelDayQuality negative = hourlyDay(
      1, [](std::int64_t i) { return static_cast<std::int32_t>(i % 100) - 50; }, -2.5f);
  // The counts run from -50 to 49, so the values run from 49 * 256 * -2.5 = -31360 up to -50 * 256
  // * -2.5 = 32000.
  EXPECT_EQ(negative.countMin, -50);
  EXPECT_EQ(negative.valueMax, hostValue(-50, -2.5f));
  EXPECT_EQ(negative.valueMin, hostValue(49, -2.5f));
}

TEST(QualityStatistics, NegativeZeroIsBelowPositiveZeroInEitherOrder) {
  const Trace positive = makeTrace(kMidnight, 1.0, {0, 0}, 1.0f);
  // A zero count times a negative factor gives -0.0. The run starts at 2 s, right after the two
  // samples of the other one.
  const Trace negative = makeTrace(kMidnight + seconds(2), 1.0, {0, 0}, -1.0f);
  for (const bool positiveFirst : {true, false}) {
    SCOPED_TRACE(positiveFirst ? "+0 first" : "-0 first");
    ChannelDayAccumulator day = startChannelDay(kDay);
    addRun(day, (positiveFirst ? positive : negative).run());
    addRun(day, (positiveFirst ? negative : positive).run());
    const ChannelDayQuality q = finishChannelDay(day);
    ASSERT_TRUE(q.valueMin && q.valueMax);
    // The sign bit is checked because -0.0 == +0.0 holds, so an equality check would pass with
    // either zero.
    EXPECT_TRUE(std::signbit(*q.valueMin));
    EXPECT_FALSE(std::signbit(*q.valueMax));
  }
}

TEST(QualityStatistics, NonFiniteValuesAreCountedApart) {
  const float infinity = std::numeric_limits<float>::infinity();
  ChannelDayAccumulator day = startChannelDay(kDay);
  addRun(day, makeTrace(kMidnight, 1.0, {0, 1, -1}, infinity).run());  // NaN, inf, -inf
  addRun(day, makeTrace(kMidnight + seconds(3), 1.0, {4, 8}, 0.25f).run());
  const ChannelDayQuality q = finishChannelDay(day);
  EXPECT_EQ(q.samples, 5);
  EXPECT_EQ(q.nonFiniteValues, 3);
  EXPECT_EQ(q.valueMin, hostValue(4, 0.25f));
  EXPECT_EQ(q.valueMax, hostValue(8, 0.25f));
  // The mean divides by the two finite values, not by all five samples: (256 + 512) / 2 = 384.
  EXPECT_EQ(q.valueMean, 6.0 * 256 * 0.25);
}

TEST(QualityStatistics, HostValueFiguresDoNotDependOnTheOrderOfTheRuns) {
  // Values over many exponents, whose running double sum would depend on the order.
  std::vector<std::int32_t> counts = noise(40000, 8'000'000, 3);
  // Every third count shrinks to at most 1953 in size, which mixes small values among large ones.
  for (std::size_t i = 0; i < counts.size(); i += 3) {
    counts[i] /= 4096;
  }
  const Trace early = makeTrace(kMidnight, 1.0, {counts.begin(), counts.begin() + 20000}, 1e-3f);
  const Trace late =
      makeTrace(kMidnight + seconds(20000), 1.0, {counts.begin() + 20000, counts.end()}, 1e-3f);
  ChannelDayAccumulator forward = startChannelDay(kDay);
  ChannelDayAccumulator backward = startChannelDay(kDay);
  addRun(forward, early.run());
  addRun(forward, late.run());
  addRun(backward, late.run());
  addRun(backward, early.run());
  const ChannelDayQuality a = finishChannelDay(forward);
  const ChannelDayQuality b = finishChannelDay(backward);
  // Exact equality on purpose: a difference in the last bit would mean that the order of the runs
  // leaks into the result.
  EXPECT_EQ(a.valueMean, b.valueMean);
  EXPECT_EQ(a.valueRms, b.valueRms);
  long double sum = 0;
  long double squares = 0;
  for (const Trace* trace : {&early, &late}) {
    for (const float v : trace->values) {
      sum += v;
      squares += static_cast<long double>(v) * v;
    }
  }
  // The tolerance is absolute, 8e-9, because positive and negative values largely cancel in the
  // mean. The squares cannot cancel, so the RMS is held to a few units in the last place.
  EXPECT_NEAR(*a.valueMean, static_cast<double>(sum / 40000), 1e-12 * 8e3);
  EXPECT_DOUBLE_EQ(*a.valueRms, static_cast<double>(std::sqrt(squares / 40000)));
}

// Hour h of a 10 Hz day alternates +-amplitude(h) around a large offset, so its RMS about
// its mean is exactly amplitude(h).
struct NoiseCase {
  // In the noon case hours 0 to 11 tie at 40 and hour 0 is expected, so the earliest of equally
  // quiet hours wins.
  const char* label;
  std::function<std::int32_t(std::int64_t hour)> amplitude;
  std::int32_t gapHour;  // -1: none; else ten minutes of that hour are missing
  double noise;
  std::int32_t hour;
  std::int32_t fullHours;
};

TEST(QualityStatistics, NoiseIsTheRmsAboutTheMeanOfTheQuietestFullHour) {
  const NoiseCase cases[] = {
      {"hour 7 quietest", [](std::int64_t h) { return h == 7 ? 40 : 80; }, -1, 40, 7, 24},
      {"noise doubles at noon", [](std::int64_t h) { return h < 12 ? 40 : 80; }, -1, 40, 0, 24},
      {"the quietest hour has a gap", [](std::int64_t h) { return h == 7   ? 40
                                                                  : h == 9 ? 50
                                                                           : 80; },
       7, 50, 9, 23},
  };
  // Far larger than the amplitudes, so an RMS about zero would come out near 5000000 instead of 40
  // or 50.
  constexpr std::int32_t kOffset = 5'000'000;
  for (const NoiseCase& c : cases) {
    SCOPED_TRACE(c.label);
    ChannelDayAccumulator day = startChannelDay(kDay);
    for (std::int32_t hour = 0; hour < 24; ++hour) {
      std::vector<std::int32_t> counts(36000);
      for (std::size_t i = 0; i < counts.size(); ++i) {
        counts[i] = kOffset + (i % 2 ? -c.amplitude(hour) : c.amplitude(hour));
      }
      const Nanoseconds start = kMidnight + hours(hour);
      // Hour 7 would still measure 40 from its remaining 30000 samples. Expecting 50 from hour 9
      // shows that an incomplete hour is left out, however quiet it is.
      if (hour == c.gapHour) {
        // The first 600 s and the last 2400 s, with the 600 s between missing.
        addRun(day, makeTrace(start, 10, {counts.begin(), counts.begin() + 6000}).run());
        addRun(day,
               makeTrace(start + seconds(1200), 10, {counts.begin() + 12000, counts.end()}).run());
      } else {
        addRun(day, makeTrace(start, 10, std::move(counts)).run());
      }
    }
    const ChannelDayQuality q = finishChannelDay(day);
    EXPECT_EQ(q.fullHours, c.fullHours);
    EXPECT_EQ(q.noiseRms, c.noise);
    EXPECT_EQ(q.noiseHour, c.hour);
  }
}

TEST(QualityStatistics, ADayWithoutAFullHourHasNoNoiseLevel) {
  ChannelDayAccumulator day = startChannelDay(kDay);
  for (std::int32_t hour = 0; hour < 24; ++hour) {
    // 59 minutes of every hour.
    addRun(day, makeTrace(kMidnight + hours(hour), 1.0, noise(3540, 100, hour)).run());
  }
  const ChannelDayQuality q = finishChannelDay(day);
  // The missing last minute of each hour makes 23 gaps between runs, and the one from 23:59 to
  // midnight makes 24, so a gap that reaches the end of the day counts too.
  EXPECT_EQ(q.gaps, 24);
  EXPECT_EQ(q.fullHours, 0);
  EXPECT_FALSE(q.noiseRms.has_value());
  EXPECT_FALSE(q.noiseHour.has_value());
}

}  // namespace
}  // namespace zarn::quality::testing
