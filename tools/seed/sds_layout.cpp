/*
 * Joins one stream's archive path from its codes and day without touching the disk; directory and
 * file name share one year from yearDayOf.
 */
#include "seed/sds_layout.h"

#include <cstdio>
#include <string>

#include "common/time.h"

namespace zarn::sdtool {
std::filesystem::path sdsDayFile(const std::filesystem::path& root, const StreamCodes& codes,
                                 DayNumber day) {
  const YearDay when = yearDayOf(day);
  char dayOfYear[4];
  // Day 7 becomes 007; the buffer holds three digits and the terminator.
  std::snprintf(dayOfYear, sizeof dayOfYear, "%03d", when.dayOfYear);
  const std::string year = std::to_string(when.year);
  const std::string name = codes.network + "." + codes.station + "." + codes.location + "." +
                           codes.channel + ".D." + year + "." + dayOfYear;
  return root / year / codes.network / codes.station / (codes.channel + ".D") / name;
}

}  // namespace zarn::sdtool
