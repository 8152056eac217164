// Clipping, flat spans and spikes planted into generated noise: each rule finds exactly what
// was planted, and stretches end where the data stop being continuous.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "channel_day.h"
#include "quality_fixture.h"

namespace zarn::quality::testing {
namespace {

// Builds a day of repeatable noise, lets a plant change chosen samples, feeds the result to the
// accumulator as one or two runs and compares the finished counts with those planted. Plants are
// functions that can be chained, so a table row can describe its whole input. Splitting the same
// samples with and without a gap shows whether a stretch is carried over from one run to the next.
// Expected numbers follow from sample indices and the rate.
constexpr std::int64_t kDay = 20'000;
constexpr Nanoseconds kMidnight = kDay * kDayLength;

using Plant = std::function<void(std::vector<std::int32_t>&)>;

// `samples` of noise (+-500 counts) at `rate` with `plant` applied, fed as one run, or as two
// at index `split`, the second `gap` later than it would continue.
struct Layout {
  double rate = 10;
  std::size_t samples = 10000;
  std::int64_t split = -1;
  Nanoseconds gap = 0;
};

// The plant runs on the full sample vector before any split, so its indices mean the same in each
// layout.
ChannelDayQuality plantedDay(const Layout& layout, const Plant& plant) {
  std::vector<std::int32_t> counts = noise(layout.samples, 500, 11);
  plant(counts);
  ChannelDayAccumulator day = startChannelDay(kDay);
  if (layout.split < 0) {
    // The temporary trace lives until the end of this statement, so it is still there while addRun
    // works.
    addRun(day, makeTrace(kMidnight, layout.rate, counts).run());
  } else {
    const Trace first =
        makeTrace(kMidnight, layout.rate, {counts.begin(), counts.begin() + layout.split});
    // Starting at the first run's end plus the gap makes a gap of 0 exactly contiguous.
    const Trace second = makeTrace(runEnd(first.run()) + layout.gap, layout.rate,
                                   {counts.begin() + layout.split, counts.end()});
    addRun(day, first.run());
    addRun(day, second.run());
  }
  return finishChannelDay(day);
}

// Fills the half-open range from `from` up to but not including `to`, so to - from samples change.
// The range is not checked and must lie within the layout's samples.
Plant setting(std::int32_t value, std::size_t from, std::size_t to) {
  return [=](std::vector<std::int32_t>& counts) {
    std::fill(counts.begin() + from, counts.begin() + to, value);
  };
}

// Order matters: b sees what a left. A spike added before a fill of the same samples would be
// wiped out.
Plant both(Plant a, Plant b) {
  return [=](std::vector<std::int32_t>& counts) {
    a(counts);
    b(counts);
  };
}

struct ClipCase {
  const char* label;
  Layout layout;
  Plant plant;
  std::int64_t high, low, runs, longest;
};

TEST(QualityTraceShapes, ClippedSamplesAndTheirRuns) {
  // High 100 to 124, low 125 to 127, high 128 to 137: 35 high and 3 low samples. The runs touch,
  // yet there are three, as a change of limit ends a run. Split at 110 with a gap, the first 25
  // become 10 and 15, giving four runs and a longest of 15.
  const Plant event = both(both(setting(kHighestCount, 100, 125), setting(kLowestCount, 125, 128)),
                           setting(kHighestCount, 128, 138));
  const Plant singles = both(both(setting(kHighestCount, 10, 11), setting(kHighestCount, 20, 21)),
                             setting(kLowestCount, 30, 31));
  // Only the exact limits count as clipped; one count inside is an ordinary value, even when held
  // for 40 samples.
  const Plant nearly = both(setting(kHighestCount - 1, 10, 50), setting(kLowestCount + 1, 60, 90));
  const ClipCase cases[] = {
      {"an event at both limits", {}, event, 35, 3, 3, 25},
      {"single samples", {}, singles, 2, 1, 3, 1},
      {"one count inside the limits", {}, nearly, 0, 0, 0, 0},
      {"a run across contiguous runs stays one", {10, 10000, 110, 0}, event, 35, 3, 3, 25},
      {"a run across a gap is two", {10, 10000, 110, seconds(5)}, event, 35, 3, 4, 15},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.label);
    const ChannelDayQuality q = plantedDay(c.layout, c.plant);
    EXPECT_EQ(q.clippedHigh, c.high);
    EXPECT_EQ(q.clippedLow, c.low);
    EXPECT_EQ(q.clippedRuns, c.runs);
    EXPECT_EQ(q.longestClippedRun, c.longest);
  }
}

struct FlatCase {
  const char* label;
  Layout layout;
  Plant plant;
  std::int64_t spans, samples;
  Nanoseconds time, longest;
};

TEST(QualityTraceShapes, FlatSpansOfAMinuteOrMore) {
  // 10 Hz: a minute is 600 samples.
  const Layout day{10, 864000};
  // A span lasts its sample count times the interval: 600 samples are 60 s, although first and
  // last are 59.9 s apart. The value 1234 lies outside the noise, so no neighbour can lengthen a
  // span. Two contiguous parts of 40 s count only when joined; two of 100 s split by a gap stay
  // two, with 200 s in total.
  const FlatCase cases[] = {
      {"dead for 18 hours", day, setting(1234, 108000, 756000), 1, 648000, hours(18), hours(18)},
      {"59.9 s is not flat", {}, setting(1234, 1000, 1599), 0, 0, 0, 0},
      {"60 s is", {}, setting(1234, 1000, 1600), 1, 600, seconds(60), seconds(60)},
      {"at a clipping limit too",
       {},
       setting(kHighestCount, 1000, 1700),
       1,
       700,
       seconds(70),
       seconds(70)},
      {"40 s and 40 s across contiguous runs",
       {10, 10000, 1400, 0},
       setting(1234, 1000, 1800),
       1,
       800,
       seconds(80),
       seconds(80)},
      {"split by a gap",
       {10, 10000, 2000, seconds(1)},
       setting(1234, 1000, 3000),
       2,
       2000,
       seconds(200),
       seconds(100)},
  };
  for (const FlatCase& c : cases) {
    SCOPED_TRACE(c.label);
    const ChannelDayQuality q = plantedDay(c.layout, c.plant);
    EXPECT_EQ(q.flatSpans, c.spans);
    EXPECT_EQ(q.flatSamples, c.samples);
    EXPECT_EQ(q.flatTime, c.time);
    EXPECT_EQ(q.longestFlat, c.longest);
  }
}

// Adds to the samples instead of setting them, so the noise or fill underneath remains and a
// negative height points down.
Plant spikesAt(std::vector<std::size_t> where, std::int32_t height) {
  return [=](std::vector<std::int32_t>& counts) {
    for (const std::size_t i : where) {
      counts[i] += height;
    }
  };
}

// A 5 Hz wave of 2 000 000 counts decaying over 20 s, from sample `onset` at 100 Hz.
Plant event(std::size_t onset) {
  // At 100 Hz the wave has 20 samples a cycle, and neighbours differ by over 600 000 counts near
  // the onset, far more than the 20 000 of a planted spike. Size alone therefore cannot tell the
  // two apart. The layout needs 2000 samples from the onset on.
  return [=](std::vector<std::int32_t>& counts) {
    for (std::size_t i = 0; i < 2000; ++i) {
      const double t = static_cast<double>(i) / 100.0;
      counts[onset + i] += static_cast<std::int32_t>(
          std::lround(2e6 * std::exp(-t / 5.0) * std::sin(2 * M_PI * 5.0 * t)));
    }
  };
}

struct SpikeCase {
  const char* label;
  Layout layout;
  Plant plant;
  std::int64_t spikes;
};

TEST(QualityTraceShapes, SpikesStandOutOnBothSides) {
  std::vector<std::size_t> forty;
  for (std::size_t i = 0; i < 40; ++i) {
    // The last index is 137 + 241 * 39 = 9536, inside the default 10000 samples and clear of the
    // end.
    forty.push_back(137 + 241 * i);
  }
  const Plant flatZero = setting(0, 0, 10000);
  // The edge cases fix the limits: a height of 100 is ignored and 101 counts, and a spike needs
  // five samples on either side within its stretch. Of 10000 samples, 5 and 9994 qualify while 4
  // and 9995 do not. After a gap the count starts again, so 5002 is only the third sample of its
  // stretch. A wide spike counts once per sample.
  const SpikeCase cases[] = {
      {"noise alone", {}, [](std::vector<std::int32_t>&) {}, 0},
      {"forty planted spikes", {}, spikesAt(forty, 20000), 40},
      {"downwards too", {}, spikesAt(forty, -20000), 40},
      {"three samples wide", {}, spikesAt({500, 501, 502}, 20000), 3},
      {"a large event is no spike", {100, 10000}, event(3000), 0},
      {"an event among spikes", {100, 10000}, both(event(3000), spikesAt({1000, 6000}, 20000)), 2},
      {"a step is no spike", {}, setting(300000, 5000, 10000), 0},
      {"flicker on a dead channel", {}, both(flatZero, spikesAt({100, 300, 700}, 100)), 0},
      {"just over the floor on a dead channel",
       {},
       both(flatZero, spikesAt({100, 300, 700}, 101)),
       3},
      {"too close to the start of a stretch", {}, spikesAt({4, 9995}, 20000), 0},
      {"just far enough", {}, spikesAt({5, 9994}, 20000), 2},
      {"at the start of a stretch after a gap",
       {10, 10000, 5000, seconds(1)},
       spikesAt({5002, 5005}, 20000),
       1},
  };
  for (const SpikeCase& c : cases) {
    SCOPED_TRACE(c.label);
    const ChannelDayQuality q = plantedDay(c.layout, c.plant);
    EXPECT_EQ(q.spikes, c.spikes);
    // Also holds for the downward spikes, so the height is kept as a magnitude.
    if (c.spikes > 0) {
      EXPECT_GT(q.largestSpike, 100);
    }
  }
}

// The result is 1700 - 1000 = 700, not 650 or 620 as measured from the samples next to it. Those
// stand 50 and 80 above the level, under the floor of 100, so they add no spikes of their own.
TEST(QualityTraceShapes, ASpikesHeightIsMeasuredFromTheMediansBesideIt) {
  // A flat 1000 with one sample at 1700, its neighbours at 1050 and 1080 below the floor.
  const ChannelDayQuality q =
      plantedDay({}, both(both(setting(1000, 0, 10000), setting(1700, 400, 401)),
                          both(setting(1050, 399, 400), setting(1080, 401, 402))));
  EXPECT_EQ(q.spikes, 1);
  EXPECT_EQ(q.largestSpike, 700);
}

}  // namespace
}  // namespace zarn::quality::testing
