// Where a stream's day lies in an SDS archive:
// ROOT/YEAR/NET/STA/CHAN.D/NET.STA.LOC.CHAN.D.YEAR.DOY, days being UTC days.
#pragma once

#include <cstdint>
#include <filesystem>

#include "seed/mseed_codes.h"
#include "seed/mseed_records.h"

namespace zarn::sdtool {

// Days since 1970-01-01 (negative before it).
using DayNumber = std::int64_t;

inline constexpr MicroTime kMicrosecondsPerDay = MicroTime{86400} * kMicrosecondsPerSecond;

// The UTC day a time falls in.
DayNumber dayOf(MicroTime time);
// Its first microsecond.
MicroTime dayStart(DayNumber day);

struct YearDay {
  int year = 1970;
  int dayOfYear = 1;  // 1 to 366
};
YearDay yearDayOf(DayNumber day);

std::filesystem::path sdsDayFile(const std::filesystem::path& root, const StreamCodes& codes,
                                 DayNumber day);

}  // namespace zarn::sdtool
