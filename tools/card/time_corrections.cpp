/*
 * Parses a comma-separated table of start corrections and applies it to a recording's path and
 * stored start. Reading goes line by line: the first line that is neither blank nor a comment
 * fixes where the offset and start columns sit, and each later one becomes a row holding exactly
 * one of the two. Lookup walks the rows in table order and turns the first match into Unix
 * seconds, checked against the range of a stored start. Errors in the table carry the path and
 * line number; an error in applying a row carries the recording's path and the pattern.
 */
#include "card/time_corrections.h"

#include <fnmatch.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "common/time.h"
#include "common/tool_error.h"

namespace zarn::sdtool {
namespace {

// Carriage returns go with the blanks, so a table with CRLF line ends reads like any other; text
// of blanks alone gives an empty string.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// There is no quoting, so a comma inside a recording's name would split it. An empty cell is kept
// to hold its column: "a,,b" gives "a", "" and "b", and even an empty line gives one cell.
std::vector<std::string> cellsOf(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = line.find(',', from);
    // After the last comma `comma` is npos, and the count, still larger than what is left, takes
    // the rest of the line.
    cells.push_back(trimmed(line.substr(from, comma - from)));
    if (comma == std::string::npos) {
      return cells;
    }
    from = comma + 1;
  }
}

// Positions of the two columns in a row's cells, none for a column the header lacks.
struct Columns {
  std::optional<std::size_t> offset;
  std::optional<std::size_t> start;
};

Columns columnsOf(const std::vector<std::string>& header, const std::string& where) {
  Columns columns;
  if (header.empty() || header[0] != "recording") {
    throw ToolError(where, "the header row must begin with recording, then offset, start or both");
  }
  for (std::size_t i = 1; i < header.size(); ++i) {
    // An unknown name borrows the offset slot only because the reference must bind to something;
    // the test below throws before that slot is written.
    std::optional<std::size_t>& column = header[i] == "offset"  ? columns.offset
                                         : header[i] == "start" ? columns.start
                                                                : columns.offset;
    if ((header[i] != "offset" && header[i] != "start") || column) {
      throw ToolError(where, "column \"" + header[i] +
                                 "\" is none the table has (recording, offset, start), or "
                                 "named twice");
    }
    column = i;
  }
  if (!columns.offset && !columns.start) {
    throw ToolError(where, "the header row names neither offset nor start");
  }
  return columns;
}

// The text must not be empty, which rowOf sees to, since front() is read at once. The leading plus
// is stepped over because from_chars does not accept one, and stopping short of the end rejects
// "1.5" or "60s".
std::int64_t offsetOf(const std::string& text, const std::string& where) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data() + (text.front() == '+' ? 1 : 0), end, value);
  if (error != std::errc{} || at != end) {
    throw ToolError(where, "offset \"" + text + "\" is no whole number of seconds");
  }
  return value;
}

// YYYY-MM-DDTHH:MM:SS, optionally ending in Z.
std::int64_t startOf(const std::string& text, const std::string& where) {
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int length = 0;
  // %n stores how many characters were read and does not count towards the 6, so `length` marks
  // where a trailing Z or stray text begins.
  const bool read = std::sscanf(text.c_str(), "%4d-%2u-%2uT%2u:%2u:%2u%n", &year, &month, &day,
                                &hour, &minute, &second, &length) == 6;
  const std::string rest = read ? text.substr(static_cast<std::size_t>(length)) : "";
  // The day is checked by a round trip through the day number: 30 February comes back as a day in
  // March, so its day differs and the text is refused. The month is checked first, so the
  // conversion gets only 1 to 12.
  const CivilDate date{year, month, day};
  if (!read || (rest != "" && rest != "Z") || month < 1 || month > 12 || day < 1 || hour > 23 ||
      minute > 59 || second > 59 || civilDateOfDay(dayOfCivilDate(date)).day != day) {
    throw ToolError(where, "start \"" + text + "\" is no UTC time YYYY-MM-DDTHH:MM:SSZ");
  }
  return timeOfDate(date) / kNanosecondsPerSecond + hour * 3600 + minute * 60 + second;
}

TimeCorrection rowOf(const std::vector<std::string>& cells, const Columns& columns,
                     const std::string& where) {
  // A row may stop early: a column past its last cell reads as empty, as in "F1.sd,60" under a
  // header that also names start.
  const auto cell = [&](std::optional<std::size_t> column) {
    return column && *column < cells.size() ? cells[*column] : std::string();
  };
  TimeCorrection row;
  row.pattern = cells[0];
  if (row.pattern.empty()) {
    throw ToolError(where, "the recording cell is empty");
  }
  const std::string offset = cell(columns.offset);
  const std::string start = cell(columns.start);
  // Equal emptiness means both cells are filled or both are empty, so past this point exactly one
  // is set, which correctedStart relies on.
  if (offset.empty() == start.empty()) {
    throw ToolError(where, "give either an offset or a start, not both or neither");
  }
  if (!offset.empty()) {
    row.offsetSeconds = offsetOf(offset, where);
  } else {
    row.trueStart = startOf(start, where);
  }
  return row;
}

// On the path as named, as written plainly (`./card//F1.sd` as `card/F1.sd`), and the name.
bool matches(const std::string& pattern, const std::string& path) {
  const std::filesystem::path named(path);
  const std::string plain = named.lexically_normal().string();
  const std::string name = named.filename().string();
  for (const std::string& text : {path, plain, name}) {
    // Plain equality comes first so that a path holding glob characters, such as "run[1].sd",
    // still matches itself when written out literally.
    if (pattern == text || fnmatch(pattern.c_str(), text.c_str(), 0) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

TimeCorrections readTimeCorrections(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    throw ToolError(path, "cannot read the time corrections");
  }
  TimeCorrections corrections;
  std::optional<Columns> columns;
  std::string line;
  // Skipped lines are counted too, so the number in a message is the one an editor shows.
  for (int number = 1; std::getline(in, line); ++number) {
    if (trimmed(line).empty() || trimmed(line).front() == '#') {
      continue;
    }
    const std::string where = path + ":" + std::to_string(number);
    if (!columns) {
      columns = columnsOf(cellsOf(line), where);
    } else {
      corrections.rows.push_back(rowOf(cellsOf(line), *columns, where));
    }
  }
  if (!columns) {
    throw ToolError(path, "holds no header row (recording,offset,start)");
  }
  return corrections;
}

std::optional<std::int32_t> correctedStart(const TimeCorrections& corrections,
                                           const std::string& path, std::int32_t storedStart) {
  const auto row = std::find_if(corrections.rows.begin(), corrections.rows.end(),
                                [&](const TimeCorrection& r) { return matches(r.pattern, path); });
  if (row == corrections.rows.end()) {
    return std::nullopt;
  }
  // Offsets beyond 2^40 s lie far outside the range anyway; the sum below cannot overflow.
  constexpr std::int64_t kLargestOffset = std::int64_t{1} << 40;
  // Stays at -1 when the offset is too large to add, so that case ends in the same range error as
  // a negative sum.
  std::int64_t start = -1;
  if (row->trueStart) {
    start = *row->trueStart;
  } else if (*row->offsetSeconds > -kLargestOffset && *row->offsetSeconds < kLargestOffset) {
    // Added in 64 bits: a stored 1577836800 with an offset of 195033600 gives 1772870400, below
    // the limit of 2147483647.
    start = storedStart + *row->offsetSeconds;
  }
  if (start < 0 || start > std::numeric_limits<std::int32_t>::max()) {
    throw ToolError(path, "the time correction (" + row->pattern +
                              ") places its start outside 1970-01-01T00:00:00Z to "
                              "2038-01-19T03:14:07Z");
  }
  return static_cast<std::int32_t>(start);
}

}  // namespace zarn::sdtool
