/*
 * Turns nanosecond times and lengths into text, and converts between times and calendar dates in
 * integer arithmetic. Times are split with floorDivide, which keeps the remainder from going
 * negative before 1970, as fraction needs; lengths have their sign taken off first instead. The
 * two date functions undo each other at midnight: civilDateOf drops the time of day, and
 * timeOfDate gives the start of the day.
 */
#include "card_time.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "display_text.h"

namespace zarn::sdtool {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Floor division, so times before 1970 fall into the second (and day) they lie in.
std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
  // Division truncates toward zero: -1 / 86400 is 0 with remainder -1, so the quotient is lowered
  // to -1. The divisor must be positive.
  const std::int64_t quotient = value / divisor;
  return (value % divisor < 0) ? quotient - 1 : quotient;
}

// ".5", ".000001" or "" for a nanosecond remainder 0 .. 999999999.
std::string fraction(std::int64_t nanoseconds) {
  if (nanoseconds == 0) {
    return "";
  }
  std::array<char, 16> digits{};
  std::snprintf(digits.data(), digits.size(), ".%09lld", static_cast<long long>(nanoseconds));
  std::string text = digits.data();
  // Ends at a nonzero digit, since zero returned above: 500000000 becomes ".5".
  while (text.back() == '0') {
    text.pop_back();
  }
  return text;
}

}  // namespace

std::string utcTimeText(Nanoseconds time) {
  const std::int64_t seconds = floorDivide(time, kNanosecondsPerSecond);
  const std::string whole = utcDateTime(seconds);  // ends in "Z"
  return whole.substr(0, whole.size() - 1) + fraction(time - seconds * kNanosecondsPerSecond) + "Z";
}

std::string secondsText(Nanoseconds length) {
  const bool negative = length < 0;
  // A length is a difference of two times on the axis, far from the int64 limits.
  const std::int64_t magnitude = negative ? -length : length;
  return (negative ? "-" : "") + std::to_string(magnitude / kNanosecondsPerSecond) +
         fraction(magnitude % kNanosecondsPerSecond);
}

std::string lengthText(Nanoseconds length) {
  const std::string exact = secondsText(length) + " s";
  const std::int64_t seconds = (length < 0 ? -length : length) / kNanosecondsPerSecond;
  if (seconds < 60) {
    return exact;
  }
  const std::array<std::pair<std::int64_t, const char*>, 4> units{
      {{kSecondsPerDay, "d"}, {3600, "h"}, {60, "min"}, {1, "s"}}};
  std::string rough;
  int shown = 0;
  std::int64_t left = seconds;
  for (const auto& [size, name] : units) {
    const std::int64_t count = left / size;
    left %= size;
    // Once a larger unit has counted, a zero one uses up the second place too: 90061 s gives "1 d
    // 1 h", but 86460 s gives "1 d", without its minute.
    if (count > 0 || shown > 0) {
      if (count > 0) {
        rough += (rough.empty() ? "" : " ") + std::to_string(count) + " " + name;
      }
      if (++shown == 2) {
        break;
      }
    }
  }
  return exact + " (" + rough + ")";
}

std::string samplesText(double samples) {
  std::array<char, 48> text{};
  std::snprintf(text.data(), text.size(), "%.3f", samples);
  std::string result = text.data();
  while (result.back() == '0') {
    result.pop_back();
  }
  if (result.back() == '.') {
    result.pop_back();
  }
  // A small negative value such as -0.0001 prints as "-0.000" and is stripped to "-0".
  return result == "-0" ? "0" : result;
}

CivilTime civilDateOf(Nanoseconds time) {
  std::int64_t days = floorDivide(floorDivide(time, kNanosecondsPerSecond), kSecondsPerDay);
  // Days now count from 1 March of year 0, so that a leap day ends its year and one formula fits
  // the month lengths.
  days += 719468;
  const std::int64_t era = floorDivide(days, 146097);
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  // The corrections take out the leap days: day 1460 gives 1459 / 365 = 3, the 29 February ending
  // that year, where 1460 / 365 would give 4.
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  return {std::int64_t{yearOfEra} + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

Nanoseconds timeOfDate(const CivilTime& date) {
  const std::int64_t year = date.month <= 2 ? date.year - 1 : date.year;
  const std::int64_t era = floorDivide(year, 400);
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned shiftedMonth = date.month > 2 ? date.month - 3 : date.month + 9;
  // The day is not checked against its month: 32 January comes out as 1 February.
  const unsigned dayOfYear = (153 * shiftedMonth + 2) / 5 + date.day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const std::int64_t days = era * 146097 + std::int64_t{dayOfEra} - 719468;
  return days * kSecondsPerDay * kNanosecondsPerSecond;
}

}  // namespace zarn::sdtool
