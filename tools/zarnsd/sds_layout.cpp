/*
 * Turns microsecond times into the day files of an archive. A time becomes a day number counted
 * from 1970-01-01, the day number a year and a day of that year, and these together with the
 * stream's codes the path below the root.
 */
#include "sds_layout.h"

#include <cstdio>
#include <string>

namespace zarn::sdtool {
namespace {

// Proleptic Gregorian calendar by 400-year eras of 146097 days, counted from 0000-03-01 so
// that each year's leap day comes last.
constexpr DayNumber kDaysPerEra = 146097;
constexpr DayNumber kMarchFirstOfYear0 = 719468;  // days from 0000-03-01 to 1970-01-01

// Day 0 shifts to 719468, which is era 4 and day 135080 of it, giving year 369 of the era and day
// 306 of the March-based year. That is 1969, moved on to 1970.
std::int64_t civilYearOf(DayNumber day) {
  const DayNumber shifted = day + kMarchFirstOfYear0;
  const DayNumber era = (shifted >= 0 ? shifted : shifted - (kDaysPerEra - 1)) / kDaysPerEra;
  const DayNumber dayOfEra = shifted - era * kDaysPerEra;
  const DayNumber yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const DayNumber dayOfMarchYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t year = yearOfEra + era * 400;
  return dayOfMarchYear >= 306 ? year + 1 : year;  // January and February: the next civil year
}

// The inverse for January 1: 1970 gives back day 0.
DayNumber januaryFirstOf(std::int64_t year) {
  const std::int64_t marchYear = year - 1;  // January 1 lies in the March-based year before
  const std::int64_t era = (marchYear >= 0 ? marchYear : marchYear - 399) / 400;
  const std::int64_t yearOfEra = marchYear - era * 400;
  const DayNumber dayOfYear = 306;  // January 1, counted from March 1
  const DayNumber dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * kDaysPerEra + dayOfEra - kMarchFirstOfYear0;
}

}  // namespace

// Division rounds toward zero, so times before 1970 need a step down: -1 microsecond belongs to
// day -1, not day 0.
DayNumber dayOf(MicroTime time) {
  const DayNumber day = time / kMicrosecondsPerDay;
  return time % kMicrosecondsPerDay < 0 ? day - 1 : day;
}

MicroTime dayStart(DayNumber day) {
  return day * kMicrosecondsPerDay;
}

// Days of the year count from 1: day 59 is 1 March 1970, day 60 of its year.
YearDay yearDayOf(DayNumber day) {
  const std::int64_t year = civilYearOf(day);
  return {static_cast<int>(year), static_cast<int>(day - januaryFirstOf(year) + 1)};
}

std::filesystem::path sdsDayFile(const std::filesystem::path& root, const StreamCodes& codes,
                                 DayNumber day) {
  const YearDay when = yearDayOf(day);
  // Room for three digits and the terminator; the day never exceeds 366.
  char dayOfYear[4];
  std::snprintf(dayOfYear, sizeof dayOfYear, "%03d", when.dayOfYear);
  const std::string year = std::to_string(when.year);
  const std::string name = codes.network + "." + codes.station + "." + codes.location + "." +
                           codes.channel + ".D." + year + "." + dayOfYear;
  return root / year / codes.network / codes.station / (codes.channel + ".D") / name;
}

}  // namespace zarn::sdtool
