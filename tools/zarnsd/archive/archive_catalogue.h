// The archive's catalogue as a run keeps it: brought up to date with the day files before the
// run writes any, and given the rows of what the run put in place once it is there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "seed/day_merge.h"
#include "seed/mseed_codes.h"
#include "zarnsd/io/error_report.h"

namespace zarn::sdtool {

catalogue::StreamId streamIdOf(const StreamCodes& codes);

// Microseconds as the catalogue's nanoseconds; none beyond its range (after 2262).
std::optional<catalogue::NanoTime> nanoTimeOf(MicroTime time);

// Every day file below `root` as it stands: ROOT/YEAR/NET/STA/CHAN.D/NET.STA.LOC.CHAN.D.YEAR.DOY,
// its path below ROOT, size and modification time. Folders whose names begin with a dot
// (the catalogue's own, a reader's) are passed over.
std::vector<catalogue::DayFileStamp> dayFileStamps(const std::filesystem::path& root);

// The row of the day file at `path` below `root` that now holds `traces`, as a reading of
// it gives them. None when its times lie beyond the catalogue's range.
std::optional<catalogue::DayFileRecord> writtenDayFile(const std::filesystem::path& root,
                                                       const std::filesystem::path& path,
                                                       const StreamCodes& codes,
                                                       const std::vector<TraceSpan>& traces);

// Brings the catalogue up to date with the day files: those it does not describe as they
// stand are read anew (all of them for an archive made before the catalogue, or whose
// catalogue was deleted), those gone are dropped. A day file that does not read as one of its
// path's stream is said and left out. Returns how many day files were read.
std::size_t bringUpToDate(catalogue::Catalogue& catalogue, const std::filesystem::path& root,
                          unsigned threads, RunReports& reporter);

}  // namespace zarn::sdtool
