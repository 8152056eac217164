// UTC calendar arithmetic: days since 1970-01-01 and proleptic Gregorian dates, for every
// place that shows or files a time by its date.
#pragma once

#include <cstdint>

namespace zarn::sdtool {

// Division rounding towards minus infinity (divisor > 0), so times before 1970 fall into the
// second, day or month they lie in.
std::int64_t floorDivide(std::int64_t value, std::int64_t divisor);

struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
};

// The date of a day counted from 1970-01-01 (negative before it), and back.
CivilDate civilDateOfDay(std::int64_t day);
std::int64_t dayOfCivilDate(const CivilDate& date);

}  // namespace zarn::sdtool
