// The calendar behind every date zarnsd shows or files by: leap rules, days before 1970 and
// the edges of the 400-year eras.
#include <gtest/gtest.h>

#include <cstdint>

#include "common/time.h"

namespace zarn::sdtool::testing {
namespace {

struct KnownDay {
  std::int64_t day;  // since 1970-01-01
  CivilDate date;
};

TEST(Calendar, KnownDaysBothWays) {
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
  for (std::int64_t day = -135199; day <= 12000; ++day) {
    const CivilDate date = civilDateOfDay(day);
    const bool nextDay =
        date.year == previous.year && date.month == previous.month && date.day == previous.day + 1;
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
  EXPECT_EQ(floorDivide(-7, 2), -4);
  EXPECT_EQ(floorDivide(-8, 2), -4);
  EXPECT_EQ(floorDivide(-1, 86400), -1);
}

}  // namespace
}  // namespace zarn::sdtool::testing
