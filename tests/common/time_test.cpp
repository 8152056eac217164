// The tools' one time module: the calendar behind every date shown or filed (leap rules,
// days before 1970, the edges of the 400-year eras), the day numbers of record times, and
// every time as text, against worked-out values.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/time.h"

namespace zarn::sdtool::testing {
namespace {

// Checks the time module against values worked out beforehand, from calendar days through texts to
// the day a record time falls in. Days count from 1970-01-01 and are negative before it, so many
// rows sit just below zero, where rounding the wrong way would show. The units differ by function:
// whole seconds, microseconds for record times, nanoseconds for the rest. Most conversions are
// tried in both directions from the same row.
struct KnownDay {
  std::int64_t day;  // since 1970-01-01
  CivilDate date;
};

TEST(Calendar, KnownDaysBothWays) {
  // The rows sit where the leap rules bite: 1900 has no 29 February, so days -25509 and -25508 are
  // 28 February and 1 March, while 1600 and 2000 do have one.
  const KnownDay cases[] = {
      {0, {1970, 1, 1}},         {-1, {1969, 12, 31}},    {11016, {2000, 2, 29}},
      {11017, {2000, 3, 1}},     {-25509, {1900, 2, 28}}, {-25508, {1900, 3, 1}},
      {-135081, {1600, 2, 29}},  {-719162, {1, 1, 1}},    {47846, {2100, 12, 31}},
      {2932896, {9999, 12, 31}},
  };
  for (const KnownDay& known : cases) {
    const CivilDate date = civilDateOfDay(known.day);
    EXPECT_EQ(date.year, known.date.year) << known.day;
    EXPECT_EQ(date.month, known.date.month) << known.day;
    EXPECT_EQ(date.day, known.date.day) << known.day;
    EXPECT_EQ(dayOfCivilDate(known.date), known.day) << known.day;
  }
}

TEST(Calendar, ConsecutiveDaysAreConsecutiveDates) {
  // Across two era boundaries (1600-03-01 and 2000-03-01) and a century without leap day.
  CivilDate previous = civilDateOfDay(-135200);
  // Walks 147200 days one by one; the ASSERTs below stop at the first wrong day instead of
  // reporting each one after it.
  for (std::int64_t day = -135199; day <= 12000; ++day) {
    const CivilDate date = civilDateOfDay(day);
    const bool nextDay =
        date.year == previous.year && date.month == previous.month && date.day == previous.day + 1;
    // The first of a month must follow the month before, with January following December of the
    // previous year. A skipped or repeated date fits neither condition.
    const bool nextMonth =
        date.day == 1 &&
        ((date.year == previous.year && date.month == previous.month + 1) ||
         (date.year == previous.year + 1 && date.month == 1 && previous.month == 12));
    ASSERT_TRUE(nextDay || nextMonth) << day;
    ASSERT_EQ(dayOfCivilDate(date), day);
    previous = date;
  }
}

TEST(Calendar, FloorDivisionRoundsDown) {
  EXPECT_EQ(floorDivide(7, 2), 3);
  // Plain C++ division rounds towards zero and would give -3. For the second before 1970 it would
  // give day 0 instead of day -1.
  EXPECT_EQ(floorDivide(-7, 2), -4);
  EXPECT_EQ(floorDivide(-8, 2), -4);
  EXPECT_EQ(floorDivide(-1, 86400), -1);
}

TEST(TimeText, UtcTextsOfEveryUnitAgainstWorkedOutTimes) {
  struct Case {
    std::int64_t seconds;  // the whole seconds of the time
    std::int64_t nanoseconds;
    const char* whole;    // utcDateTime(seconds)
    const char* exact;    // utcTimeText: as many decimals as the time needs
    const char* records;  // utcText: the microseconds of a record time
  };
  // The nanoseconds count forward from the whole second, also before 1970: {-1, 250000000} is
  // -0.75 s and reads 23:59:59.25.
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000000Z"},
      {1700000000, 500000000, "2023-11-14T22:13:20Z", "2023-11-14T22:13:20.5Z",
       "2023-11-14T22:13:20.500000Z"},
      {1709164799, 999999000, "2024-02-28T23:59:59Z", "2024-02-28T23:59:59.999999Z",
       "2024-02-28T23:59:59.999999Z"},
      {1709164800, 1000, "2024-02-29T00:00:00Z", "2024-02-29T00:00:00.000001Z",
       "2024-02-29T00:00:00.000001Z"},
      // Before 1970 each text still counts forward from the second the time lies in.
      {-1, 250000000, "1969-12-31T23:59:59Z", "1969-12-31T23:59:59.25Z",
       "1969-12-31T23:59:59.250000Z"},
      {-86400, 0, "1969-12-31T00:00:00Z", "1969-12-31T00:00:00Z", "1969-12-31T00:00:00.000000Z"},
      {-2208988800, 1000, "1900-01-01T00:00:00Z", "1900-01-01T00:00:00.000001Z",
       "1900-01-01T00:00:00.000001Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.whole);
    EXPECT_EQ(utcDateTime(c.seconds), c.whole);
    EXPECT_EQ(utcTimeText(c.seconds * kNanosecondsPerSecond + c.nanoseconds), c.exact);
    // Every row holds whole microseconds, so dividing by 1000 loses nothing.
    EXPECT_EQ(utcText(c.seconds * kMicrosecondsPerSecond + c.nanoseconds / 1000), c.records);
  }
  // A single nanosecond takes all nine decimals. The late time after it is tried in microseconds
  // only: as nanoseconds, about 3.25e19, it would not fit into 64 bits.
  EXPECT_EQ(utcTimeText(1), "1970-01-01T00:00:00.000000001Z");
  // A record time as late as records allow (2999-12-31) has its text too.
  EXPECT_EQ(utcText(32503680000 * kMicrosecondsPerSecond - 1), "2999-12-31T23:59:59.999999Z");
}

TEST(TimeText, LengthsAndSampleCounts) {
  struct Case {
    Nanoseconds length;
    const char* seconds;
    const char* text;
  };
  // From a minute up the length is repeated in larger units, two at most and without zeros:
  // 90061.5 s are 1 d 1 h 1 min 1.5 s and show as "1 d 1 h", while 86459 s have no full hour and
  // show as "1 d".
  const Case cases[] = {
      {0, "0", "0 s"},
      {10000000, "0.01", "0.01 s"},
      {-428571429, "-0.428571429", "-0.428571429 s"},
      {59 * kNanosecondsPerSecond, "59", "59 s"},
      {60 * kNanosecondsPerSecond, "60", "60 s (1 min)"},
      {10800 * kNanosecondsPerSecond, "10800", "10800 s (3 h)"},
      {90061 * kNanosecondsPerSecond + 500000000, "90061.5", "90061.5 s (1 d 1 h)"},
      {86400 * kNanosecondsPerSecond + 59 * kNanosecondsPerSecond, "86459", "86459 s (1 d)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(secondsText(c.length), c.seconds);
    EXPECT_EQ(lengthText(c.length), c.text);
  }
  EXPECT_EQ(samplesText(0.75), "0.75");
  EXPECT_EQ(samplesText(1.0), "1");
  EXPECT_EQ(samplesText(2.0 / 3.0), "0.667");
  // Rounded to three decimals this is zero, and the minus sign must go with it.
  EXPECT_EQ(samplesText(-0.0001), "0");
}

TEST(TimeDays, RecordTimesFallInTheirUtcDay) {
  struct Case {
    MicroTime time;
    DayNumber day;
    YearDay yearDay;
  };
  // Midnight belongs to the day it starts, so -kMicrosecondsPerDay is still day -1 and one
  // microsecond earlier is day -2. Days of the year count from 1: 29 February is 31 + 29 = 60.
  const Case cases[] = {
      {0, 0, {1970, 1}},
      {kMicrosecondsPerDay - 1, 0, {1970, 1}},
      {kMicrosecondsPerDay, 1, {1970, 2}},
      {-1, -1, {1969, 365}},
      {-kMicrosecondsPerDay, -1, {1969, 365}},
      {-kMicrosecondsPerDay - 1, -2, {1969, 364}},
      {1709164800 * kMicrosecondsPerSecond, 19782, {2024, 60}},   // 2024-02-29
      {1735603200 * kMicrosecondsPerSecond, 20088, {2024, 366}},  // 2024-12-31
      {1735689600 * kMicrosecondsPerSecond, 20089, {2025, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(dayOf(c.time), c.day);
    // Together with the next line this pins the day from both sides: its start is not after the
    // time, and the next day's start is.
    EXPECT_LE(dayStart(c.day), c.time);
    EXPECT_GT(dayStart(c.day + 1), c.time);
    EXPECT_EQ(yearDayOf(c.day).year, c.yearDay.year);
    EXPECT_EQ(yearDayOf(c.day).dayOfYear, c.yearDay.dayOfYear);
  }
  const CivilDate leapDay = civilDateOf(1709164800 * kNanosecondsPerSecond + 1);
  EXPECT_EQ(leapDay.month, 2u);
  EXPECT_EQ(leapDay.day, 29u);
  // One nanosecond before 1970 is still 31 December; rounding towards zero would make it 1
  // January.
  EXPECT_EQ(civilDateOf(-1).day, 31u);
  EXPECT_EQ(timeOfDate({2024, 2, 29}), 1709164800 * kNanosecondsPerSecond);
}

}  // namespace
}  // namespace zarn::sdtool::testing
