// The UTC axis of the pictures: steps that fit the width, ticks on round UTC times with both
// ends included, labels to the step's precision, and anchors that keep labels in the picture.
#include "zarnsd/text/utc_axis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarn::sdtool::testing {
namespace {

constexpr Nanoseconds kSecond = kNanosecondsPerSecond;
// Integer nanoseconds: the division is exact, so 200 * kMs is 200,000,000 ns with no rounding in
// the expected tick times.
constexpr Nanoseconds kMs = kSecond / 1000;

// Seconds count from midnight of the date and may run past its end: 86400 + 600 is 00:10 of the
// next day, which is how the midnight case is written.
Nanoseconds at(const CivilDate& date, std::int64_t seconds) {
  return timeOfDate(date) + seconds * kSecond;
}

std::vector<std::string> labelsOf(const std::vector<UtcTick>& ticks) {
  std::vector<std::string> labels;
  for (const UtcTick& tick : ticks) {
    labels.push_back(tick.label);
  }
  return labels;
}

// One axis and the complete list of labels it must give, in order. The lists fix the chosen step
// too: 02:00:01 to 07:00 labelled 03:00 and 06:00 means three-hour steps.
struct AxisCase {
  const char* label;
  Nanoseconds first;
  Nanoseconds last;
  double width;  // of the axis, from x = 100
  std::vector<std::string> expected;
};

TEST(UtcAxis, TicksFitTheWidthOnRoundUtcStepsLabelledToTheirPrecision) {
  const CivilDate day{2023, 11, 15};
  const AxisCase cases[] = {
      {"an hour, ten-minute steps, both ends ticked",
       at(day, 12 * 3600),
       at(day, 13 * 3600),
       1070,
       {"12:00", "12:10", "12:20", "12:30", "12:40", "12:50", "13:00"}},
      {"five hours on a narrow axis: hour steps show the date",
       at(day, 2 * 3600 + 1),
       at(day, 7 * 3600),
       176,
       {"11-15 03:00", "11-15 06:00"}},
      {"a tenth of a second, hundredths",
       at(day, 0) + 200 * kMs,
       at(day, 0) + 300 * kMs,
       1070,
       {"00:00:00.20", "00:00:00.22", "00:00:00.24", "00:00:00.26", "00:00:00.28", "00:00:00.30"}},
      {"minutes across midnight: the midnight tick shows the date",
       at(day, 86400 - 600),
       at(day, 86400 + 600),
       500,
       {"23:50", "23:55", "11-16", "00:05", "00:10"}},
      {"seconds", at(day, 59), at(day, 66), 400, {"00:01:00", "00:01:05"}},
      {"a week, day steps",
       at(day, 0),
       at(day, 6 * 86400),
       1070,
       {"2023-11-15", "2023-11-16", "2023-11-17", "2023-11-18", "2023-11-19", "2023-11-20",
        "2023-11-21"}},
      {"fourteen months, half-year steps from January",
       at({2020, 1, 15}, 0),
       at({2021, 3, 1}, 0),
       460,
       {"2020-07", "2021-01"}},
      {"thirty years, five-year steps",
       at({2000, 1, 1}, 0),
       at({2030, 1, 1}, 0),
       1070,
       {"2000", "2005", "2010", "2015", "2020", "2025", "2030"}},
      {"before 1970",
       at({1969, 12, 31}, 23 * 3600),
       at({1970, 1, 1}, 3600),
       300,
       {"12-31 23:00", "01-01 00:00", "01-01 01:00"}},
  };
  for (const AxisCase& c : cases) {
    SCOPED_TRACE(c.label);
    const UtcAxis axis{c.first, c.last, 100, 100 + c.width};
    // The picture runs 100 past the axis on the right, as it does on the left, so labels at the
    // end ticks have room on both sides.
    const auto ticks = utcAxisTicks(axis, 100 + c.width + 100);
    // Not an ASSERT, so a case that fails does not keep the later ones from running.
    EXPECT_EQ(labelsOf(ticks), c.expected);
    for (const UtcTick& tick : ticks) {
      EXPECT_GE(tick.x, axis.left);
      EXPECT_LE(tick.x, axis.right);
    }
  }
}

TEST(UtcAxis, LabelsAtTheEdgesEndOrBeginAtTheirTick) {
  const Nanoseconds first = at({2023, 11, 15}, 12 * 3600);
  // The axis fills the picture: its first label would cross the left edge, its last the right.
  const UtcAxis axis{first, first + 3600 * kSecond, 0, 1000};
  const auto ticks = utcAxisTicks(axis, 1000);
  // Three ticks at least, so that ticks[1] is neither the first nor the last and the reads below
  // stay within the vector.
  ASSERT_GE(ticks.size(), 3u);
  EXPECT_DOUBLE_EQ(ticks.front().x, 0);
  EXPECT_STREQ(ticks.front().anchor, "start");
  EXPECT_STREQ(ticks[1].anchor, "middle");
  EXPECT_DOUBLE_EQ(ticks.back().x, 1000);
  EXPECT_STREQ(ticks.back().anchor, "end");
}

TEST(UtcAxis, ABackwardSpanHasNoTicksAndAnEmptyOneItsOnePoint) {
  const Nanoseconds t = at({2023, 11, 15}, 0);
  EXPECT_TRUE(utcAxisTicks({t, t - kSecond, 0, 500}, 500).empty());
  // A span of no length: a position worked out as a share of the span would be 0/0 here, yet the
  // one tick must sit at the axis's left end.
  const auto single = utcAxisTicks({t, t, 100, 500}, 600);
  // Fatal, because the next line reads single[0].
  ASSERT_EQ(single.size(), 1u);
  EXPECT_DOUBLE_EQ(single[0].x, 100);
}

}  // namespace
}  // namespace zarn::sdtool::testing
