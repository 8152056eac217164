/*
 * Holds the time arithmetic and its text forms: day numbers, Gregorian dates, years with day of
 * year, and times in microseconds or nanoseconds. Points in time are floored to seconds or days
 * first, so the remainder is never negative and times before 1970 need no case of their own. The
 * UTC texts meet in one formatter that takes whole seconds and ready-made decimals; lengths go
 * another way, by sign and magnitude.
 */
#include "common/time.h"

#include <array>
#include <cstdio>
#include <utility>

namespace zarn::sdtool {
namespace {

// 400-year eras of 146097 days, counted from 0000-03-01 so that each year's leap day comes
// last.
constexpr std::int64_t kDaysPerEra = 146097;
constexpr std::int64_t kMarchFirstOfYear0 = 719468;  // days from 0000-03-01 to 1970-01-01
constexpr std::int64_t kSecondsPerHour = 3600;
constexpr std::int64_t kSecondsPerMinute = 60;

// ".5", ".000001" or "" for a nanosecond remainder 0 .. 999999999.
std::string fraction(std::int64_t nanoseconds) {
  if (nanoseconds == 0) {
    return "";
  }
  std::array<char, 16> digits{};
  // The nine padded digits hold the place value: 10000000 ns prints as .010000000 and trims to
  // .01.
  std::snprintf(digits.data(), digits.size(), ".%09lld", static_cast<long long>(nanoseconds));
  std::string text = digits.data();
  while (text.back() == '0') {
    text.pop_back();
  }
  return text;
}

// "YYYY-MM-DDTHH:MM:SS", then `decimals`, then "Z".
std::string utcTextOf(std::int64_t unixSeconds, const std::string& decimals) {
  const std::int64_t days = floorDivide(unixSeconds, kSecondsPerDay);
  // Lies in 0 .. 86399 because the day was floored: second -1 is day -1 and second 86399, which is
  // 23:59:59.
  const std::int64_t secondOfDay = unixSeconds - days * kSecondsPerDay;
  const CivilDate date = civilDateOfDay(days);
  std::array<char, 40> text{};
  std::snprintf(text.data(), text.size(), "%04lld-%02u-%02uT%02lld:%02lld:%02lld",
                static_cast<long long>(date.year), date.month, date.day,
                static_cast<long long>(secondOfDay / kSecondsPerHour),
                static_cast<long long>(secondOfDay / kSecondsPerMinute % 60),
                static_cast<long long>(secondOfDay % kSecondsPerMinute));
  return text.data() + decimals + "Z";
}

}  // namespace

std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return (value % divisor < 0) ? quotient - 1 : quotient;
}

CivilDate civilDateOfDay(DayNumber day) {
  const std::int64_t shifted = day + kMarchFirstOfYear0;
  const std::int64_t era = floorDivide(shifted, kDaysPerEra);
  // Never negative, as the era was floored, so the unsigned arithmetic below cannot wrap.
  const auto dayOfEra = static_cast<unsigned>(shifted - era * kDaysPerEra);
  // One day is taken off for each 1460 days, given back for each 36524, and taken off again on the
  // era's last day. For 2000-02-29, day 146096 of its era, that is (146096 - 100 + 4 - 1) / 365 =
  // 399; without the last term it would be 400.
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // From March on, month lengths repeat as 31, 30, 31, 30, 31, which is 153 days in five months,
  // so a linear formula finds the month. Day 365 of the year gives 1827 / 153 = 11, February, and
  // the next line gives 365 - 337 + 1 = 29.
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  const unsigned dayOfMonth = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  // January and February close the year that began the March before, so they belong to the next
  // calendar year.
  return {std::int64_t{yearOfEra} + era * 400 + (month <= 2 ? 1 : 0), month, dayOfMonth};
}

DayNumber dayOfCivilDate(const CivilDate& date) {
  // Mirrors civilDateOfDay(): 2000-02-29 counts as year 1999, shifted month 11, day of year 337 +
  // 29 - 1 = 365 and day of era 146096, which comes out as day 11016.
  const std::int64_t year = date.month <= 2 ? date.year - 1 : date.year;
  const std::int64_t era = floorDivide(year, 400);
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned shiftedMonth = date.month > 2 ? date.month - 3 : date.month + 9;
  const unsigned dayOfYear = (153 * shiftedMonth + 2) / 5 + date.day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * kDaysPerEra + std::int64_t{dayOfEra} - kMarchFirstOfYear0;
}

CivilDate civilDateOf(Nanoseconds time) {
  return civilDateOfDay(floorDivide(floorDivide(time, kNanosecondsPerSecond), kSecondsPerDay));
}

Nanoseconds timeOfDate(const CivilDate& date) {
  // In int64, nanoseconds reach about 292 years either side of 1970, so the date has to lie within
  // that span.
  return dayOfCivilDate(date) * kSecondsPerDay * kNanosecondsPerSecond;
}

DayNumber dayOf(MicroTime time) {
  // Floored, so -1 microsecond lies in day -1, and dayStart() of the result is never later than
  // the time.
  return floorDivide(time, kMicrosecondsPerDay);
}

MicroTime dayStart(DayNumber day) {
  return day * kMicrosecondsPerDay;
}

YearDay yearDayOf(DayNumber day) {
  const std::int64_t year = civilDateOfDay(day).year;
  // 1 January is day 1, hence the + 1: 2000-02-29 gives 11016 - 10957 + 1 = 60.
  return {static_cast<int>(year), static_cast<int>(day - dayOfCivilDate({year, 1, 1}) + 1)};
}

std::string utcDateTime(std::int64_t unixSeconds) {
  return utcTextOf(unixSeconds, "");
}

std::string utcTimeText(Nanoseconds time) {
  const std::int64_t seconds = floorDivide(time, kNanosecondsPerSecond);
  return utcTextOf(seconds, fraction(time - seconds * kNanosecondsPerSecond));
}

std::string utcText(MicroTime time) {
  const std::int64_t seconds = floorDivide(time, kMicrosecondsPerSecond);
  // Six decimals are written whatever their value, unlike the trimmed ones of utcTimeText(): -1
  // microsecond is second -1 plus 999999, shown as 1969-12-31T23:59:59.999999Z.
  std::array<char, 16> digits{};
  std::snprintf(digits.data(), digits.size(), ".%06lld",
                static_cast<long long>(time - seconds * kMicrosecondsPerSecond));
  return utcTextOf(seconds, digits.data());
}

std::string secondsText(Nanoseconds length) {
  const bool negative = length < 0;
  // A length is a difference of two times on the axis, far from the int64 limits.
  const std::int64_t magnitude = negative ? -length : length;
  // The sign is written separately because the whole seconds can be 0: -500000000 ns has to give
  // -0.5.
  return (negative ? "-" : "") + std::to_string(magnitude / kNanosecondsPerSecond) +
         fraction(magnitude % kNanosecondsPerSecond);
}

std::string lengthText(Nanoseconds length) {
  const std::string exact = secondsText(length) + " s";
  const std::int64_t seconds = (length < 0 ? -length : length) / kNanosecondsPerSecond;
  if (seconds < kSecondsPerMinute) {
    return exact;
  }
  const std::array<std::pair<std::int64_t, const char*>, 4> units{
      {{kSecondsPerDay, "d"}, {kSecondsPerHour, "h"}, {kSecondsPerMinute, "min"}, {1, "s"}}};
  std::string rough;
  int shown = 0;
  std::int64_t left = seconds;
  for (const auto& [size, name] : units) {
    const std::int64_t count = left / size;
    left %= size;
    // Leading units with count 0 are passed over, but after the first shown unit even a 0 takes
    // the second place: 3605 s becomes "3605 s (1 h)", while 3661 s becomes "3661 s (1 h 1 min)".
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

double secondsOf(Nanoseconds length) {
  // A double holds whole nanoseconds exactly up to 2^53, about 104 days; longer lengths may be
  // rounded, where secondsText() stays exact.
  return static_cast<double>(length) / static_cast<double>(kNanosecondsPerSecond);
}

std::string samplesText(double samples) {
  std::array<char, 48> text{};
  std::snprintf(text.data(), text.size(), "%.3f", samples);
  std::string result = text.data();
  // The three decimals guarantee a point that stops the loop, so 100.000 becomes 100 and not 1.
  while (result.back() == '0') {
    result.pop_back();
  }
  if (result.back() == '.') {
    result.pop_back();
  }
  return result == "-0" ? "0" : result;
}

}  // namespace zarn::sdtool
