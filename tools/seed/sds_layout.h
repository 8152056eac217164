// Where a stream's day lies in an SDS archive:
// ROOT/YEAR/NET/STA/CHAN.D/NET.STA.LOC.CHAN.D.YEAR.DOY, days being UTC days.
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/time.h"
#include "seed/mseed_codes.h"

namespace zarn::sdtool {

// The day file of a stream's UTC day.
std::filesystem::path sdsDayFile(const std::filesystem::path& root, const StreamCodes& codes,
                                 DayNumber day);

}  // namespace zarn::sdtool
