// Corrections of recordings' start times that a user gives, for a recorder whose clock was
// wrong (reset to a factory default after a power failure, say): a CSV table with a row per
// recording or glob pattern, giving either an offset in whole seconds or the true start.
// The corrected start is what scan, archive and export use everywhere; the file is not changed.
//
//   recording,offset,start
//   card/F0006.sd,,2026-03-04T05:00:00Z
//   card/2020-*/*.sd,195033600,
//
// The header row names `recording` and `offset`, `start` or both; a row gives one of the two.
// Empty lines and lines starting with # are skipped. A pattern (fnmatch, `*` also crossing
// `/`) is tried on the recording's path as the command names it, that path written plainly
// (`./card//F0006.sd` as `card/F0006.sd`) and its file name; the
// first row that matches applies. A corrected start lies within what a stored start can hold,
// 1970-01-01T00:00:00Z to 2038-01-19T03:14:07Z.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarn::sdtool {

struct TimeCorrection {
  std::string pattern;
  std::optional<std::int64_t> offsetSeconds;
  std::optional<std::int64_t> trueStart;  // Unix seconds
};

struct TimeCorrections {
  std::vector<TimeCorrection> rows;  // in the table's order
};

// Throws ToolError naming the file and line for a table it cannot take.
TimeCorrections readTimeCorrections(const std::string& path);

// The corrected start in Unix seconds of the recording at `path` stored at `storedStart`, or
// none when no row applies. Throws ToolError (naming the recording) when the correction
// places it outside the range above.
std::optional<std::int32_t> correctedStart(const TimeCorrections& corrections,
                                           const std::string& path, std::int32_t storedStart);

}  // namespace zarn::sdtool
