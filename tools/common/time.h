// Time in the tools: nanoseconds since 1970-01-01 00:00:00 UTC (negative before it), the UTC
// calendar of days and dates, and every time as text. miniSEED records count microseconds
// (MicroTime); that unit and its day numbers are declared here too, beside the nanoseconds.
#pragma once

#include <cstdint>
#include <string>

namespace zarn::sdtool {

using Nanoseconds = std::int64_t;
inline constexpr Nanoseconds kNanosecondsPerSecond = 1'000'000'000;
inline constexpr std::int64_t kSecondsPerDay = 86400;

// Microseconds since 1970-01-01 UTC, as miniSEED records and libmseed count time.
using MicroTime = std::int64_t;
inline constexpr MicroTime kMicrosecondsPerSecond = 1'000'000;
inline constexpr MicroTime kMicrosecondsPerDay = kSecondsPerDay * kMicrosecondsPerSecond;

// Division rounding towards minus infinity (divisor > 0), so times before 1970 fall into the
// second, day or month they lie in.
std::int64_t floorDivide(std::int64_t value, std::int64_t divisor);

struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
};

// Days since 1970-01-01 (negative before it).
using DayNumber = std::int64_t;

// The date of a day, and back.
CivilDate civilDateOfDay(DayNumber day);
DayNumber dayOfCivilDate(const CivilDate& date);

// The UTC date a time falls on, and midnight UTC at the start of a date.
CivilDate civilDateOf(Nanoseconds time);
Nanoseconds timeOfDate(const CivilDate& date);

// The UTC day a record time falls in, and its first microsecond.
DayNumber dayOf(MicroTime time);
MicroTime dayStart(DayNumber day);

struct YearDay {
  int year = 1970;
  int dayOfYear = 1;  // 1 to 366
};
YearDay yearDayOf(DayNumber day);

// "YYYY-MM-DDTHH:MM:SSZ" for seconds since 1970-01-01 00:00:00 UTC (negative ones before).
std::string utcDateTime(std::int64_t unixSeconds);
// "YYYY-MM-DDTHH:MM:SSZ", with as many decimals of the second as the time needs (up to 9).
std::string utcTimeText(Nanoseconds time);
// "YYYY-MM-DDTHH:MM:SS.ffffffZ" for a record time.
std::string utcText(MicroTime time);

// Exact decimal seconds without trailing zeros: 10000000 ns is "0.01".
std::string secondsText(Nanoseconds length);
// Exact seconds, and for a minute or more also the two largest of days, hours, minutes and
// seconds: "10800 s (3 h)", "90061.5 s (1 d 1 h)", "0.01 s".
std::string lengthText(Nanoseconds length);
// A length in seconds as a double, for JSON numbers and for scaling a picture.
double secondsOf(Nanoseconds length);
// A number of samples rounded to 3 decimals, without trailing zeros.
std::string samplesText(double samples);

}  // namespace zarn::sdtool
