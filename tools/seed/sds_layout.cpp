#include "seed/sds_layout.h"

#include <cstdio>
#include <string>

#include "common/calendar.h"

namespace zarn::sdtool {
namespace {

std::int64_t civilYearOf(DayNumber day) {
  return civilDateOfDay(day).year;
}

DayNumber januaryFirstOf(std::int64_t year) {
  return dayOfCivilDate({year, 1, 1});
}

}  // namespace

DayNumber dayOf(MicroTime time) {
  const DayNumber day = time / kMicrosecondsPerDay;
  return time % kMicrosecondsPerDay < 0 ? day - 1 : day;
}

MicroTime dayStart(DayNumber day) {
  return day * kMicrosecondsPerDay;
}

YearDay yearDayOf(DayNumber day) {
  const std::int64_t year = civilYearOf(day);
  return {static_cast<int>(year), static_cast<int>(day - januaryFirstOf(year) + 1)};
}

std::filesystem::path sdsDayFile(const std::filesystem::path& root, const StreamCodes& codes,
                                 DayNumber day) {
  const YearDay when = yearDayOf(day);
  char dayOfYear[4];
  std::snprintf(dayOfYear, sizeof dayOfYear, "%03d", when.dayOfYear);
  const std::string year = std::to_string(when.year);
  const std::string name = codes.network + "." + codes.station + "." + codes.location + "." +
                           codes.channel + ".D." + year + "." + dayOfYear;
  return root / year / codes.network / codes.station / (codes.channel + ".D") / name;
}

}  // namespace zarn::sdtool
