/*
 * Converts between day numbers counted from 1970-01-01 and Gregorian dates by integer arithmetic
 * alone, with no tables or loops. Both directions work in years that start in March and floor to a
 * 400-year era, so days before 1970 take the same path as later ones.
 */
#include "common/calendar.h"

namespace zarn::sdtool {
namespace {

// 400-year eras of 146097 days, counted from 0000-03-01 so that each year's leap day comes
// last.
constexpr std::int64_t kDaysPerEra = 146097;
constexpr std::int64_t kMarchFirstOfYear0 = 719468;  // days from 0000-03-01 to 1970-01-01

}  // namespace

// C++ division truncates towards zero, so a negative remainder means the quotient is one too high:
// -1 / 86400 gives 0 and becomes -1.
std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return (value % divisor < 0) ? quotient - 1 : quotient;
}

CivilDate civilDateOfDay(std::int64_t day) {
  const std::int64_t shifted = day + kMarchFirstOfYear0;
  const std::int64_t era = floorDivide(shifted, kDaysPerEra);
  const auto dayOfEra = static_cast<unsigned>(shifted - era * kDaysPerEra);
  // Takes the leap days out before dividing by 365; the last term keeps day 146096, the era's
  // last, in year 399 rather than 400.
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  const unsigned dayOfMonth = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  return {std::int64_t{yearOfEra} + era * 400 + (month <= 2 ? 1 : 0), month, dayOfMonth};
}

std::int64_t dayOfCivilDate(const CivilDate& date) {
  const std::int64_t year = date.month <= 2 ? date.year - 1 : date.year;
  const std::int64_t era = floorDivide(year, 400);
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned shiftedMonth = date.month > 2 ? date.month - 3 : date.month + 9;
  const unsigned dayOfYear = (153 * shiftedMonth + 2) / 5 + date.day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * kDaysPerEra + std::int64_t{dayOfEra} - kMarchFirstOfYear0;
}

}  // namespace zarn::sdtool
