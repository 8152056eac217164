/*
 * Reads a CSV station table into a map keyed by instrument number. readStationTable goes line by
 * line, passing over blank and # lines; the first row left must be a header, from which isHeader
 * notes in TableColumns which optional groups stand there. Later rows are cut by cellsOf, checked
 * against that column count and turned by entryOf into a StationEntry. entryOf finds its cells by
 * position, so it relies on both earlier steps. A fault throws a ToolError, so the caller gets a
 * whole table or none.
 */
#include "seed/station_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/tool_error.h"

namespace zarn::sdtool {
namespace {

const std::vector<std::string> kCodeColumns{"instrument", "network", "station", "location"};
const std::vector<std::string> kChannelColumns{"channel1", "channel2", "channel3", "channel4",
                                               "channel5"};
const std::vector<std::string> kSensitivityColumns{"sensitivity1", "sensitivity2", "sensitivity3",
                                                   "sensitivity4", "sensitivity5"};

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A comma splits wherever it stands, as quotes have no meaning here. Empty cells are kept:
// "7,XX,,00" gives four, the third empty. For the last cell `comma` is npos, and substr cuts the
// oversized length at the line's end.
std::vector<std::string> cellsOf(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = line.find(',', from);
    cells.push_back(trimmed(line.substr(from, comma - from)));
    if (comma == std::string::npos) {
      return cells;
    }
    from = comma + 1;
  }
}

struct TableColumns {
  bool channels = false;
  bool sensitivities = false;
  bool sensor = false;
  // With channels and a sensor but no sensitivities a row has 4 + 5 + 0 + 1 = 10 cells.
  std::size_t count() const {
    return 4 + (channels ? 5 : 0) + (sensitivities ? 5 : 0) + (sensor ? 1 : 0);
  }
};

// Takes `names` off the front of `cells` when they stand there.
bool takeColumns(std::vector<std::string>& cells, const std::vector<std::string>& names) {
  if (cells.size() < names.size() || !std::equal(names.begin(), names.end(), cells.begin())) {
    return false;
  }
  cells.erase(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(names.size()));
  return true;
}

// Works on its own copy of the cells, using them up: "sensor" goes from the back first, then the
// groups from the front in their fixed order. A group counts only as a whole, so channel1 to
// channel4 alone stay behind and the row is no header.
bool isHeader(std::vector<std::string> cells, TableColumns& columns) {
  columns.sensor = !cells.empty() && cells.back() == "sensor";
  if (columns.sensor) {
    cells.pop_back();
  }
  if (!takeColumns(cells, kCodeColumns)) {
    return false;
  }
  columns.channels = takeColumns(cells, kChannelColumns);
  columns.sensitivities = takeColumns(cells, kSensitivityColumns);
  return cells.empty();
}

std::int16_t instrumentOf(const std::string& cell, const std::string& where) {
  int number = 0;
  const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), number);
  // The end test refuses trailing text such as "12x". Parsing into an int lets 40000 be read and
  // then refused by the range, before the cast to 16 bits.
  if (error != std::errc{} || end != cell.data() + cell.size() || number < 1 || number > 32767) {
    throw ToolError(where, "the instrument \"" + cell + "\" is no number from 1 to 32767");
  }
  return static_cast<std::int16_t>(number);
}

// Needs a row of exactly columns.count() cells, since it indexes them without a further test.
StationEntry entryOf(const std::vector<std::string>& cells, TableColumns columns,
                     const std::string& where) {
  StationEntry entry{cells[1], cells[2], cells[3], std::nullopt, std::nullopt};
  checkNetworkCode(where, entry.network);
  checkStationCode(where, entry.station);
  checkLocationCode(where, entry.location);
  if (columns.channels) {
    ChannelCodes channels;
    std::copy(cells.begin() + 4, cells.begin() + 9, channels.begin());
    checkChannelCodes(where, channels, ChannelGaps::allowed, ChannelGaps::allowed);
    entry.channels = channels;
  }
  if (columns.sensitivities) {
    // The sensitivities follow the channel group when there is one: cells 9 to 13 with it, 4 to 8
    // without.
    const std::size_t first = columns.channels ? 9 : 4;
    for (std::size_t c = 0; c < entry.sensitivities.size(); ++c) {
      const std::string& cell = cells[first + c];
      if (cell.empty()) {
        continue;
      }
      entry.sensitivities[c] = sensorSensitivityNamed(cell);
      if (!entry.sensitivities[c]) {
        throw ToolError(where, "the sensitivity \"" + cell +
                                   "\" is not a number, a unit, per and a unit (25 V per m/s)");
      }
    }
  }
  if (columns.sensor && !cells.back().empty()) {
    entry.sensor = sensorNamed(cells.back());
    if (!entry.sensor) {
      throw ToolError(where, "the sensor \"" + cells.back() +
                                 "\" is none of broadband, short-period (or empty)");
    }
  }
  return entry;
}

}  // namespace

std::optional<SensorKind> sensorNamed(const std::string& name) {
  if (name == "broadband") {
    return SensorKind::broadband;
  }
  if (name == "short-period") {
    return SensorKind::shortPeriod;
  }
  return std::nullopt;
}

std::optional<SensorSensitivityText> sensorSensitivityNamed(const std::string& text) {
  std::istringstream words(text);
  std::string number, output, per, input, more;
  // Exactly four words pass: a fifth read into `more` refuses the text, so a unit cannot contain a
  // space.
  if (!(words >> number >> output >> per >> input) || (words >> more) || per != "per") {
    return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // from_chars also accepts "inf" and "nan", hence the test for a finite value.
  if (error != std::errc{} || end != number.data() + number.size() || !std::isfinite(value) ||
      value == 0) {
    return std::nullopt;
  }
  return SensorSensitivityText{value, output, input};
}

std::map<std::int16_t, StationEntry> readStationTable(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    throw ToolError(path, "cannot open the station table");
  }
  std::map<std::int16_t, StationEntry> table;
  std::string line;
  int number = 0;
  bool headerSeen = false;
  TableColumns columns;
  while (std::getline(in, line)) {
    // Counts skipped lines too, so the number in an error matches the line in an editor.
    ++number;
    const std::string where = path + ":" + std::to_string(number);
    if (trimmed(line).empty() || trimmed(line).front() == '#') {
      continue;
    }
    const std::vector<std::string> cells = cellsOf(line);
    if (!headerSeen) {
      if (!isHeader(cells, columns)) {
        throw ToolError(
            where,
            "the first row must be instrument,network,station,location "
            "(then channel1 to channel5, or nothing; then sensitivity1 to sensitivity5, or "
            "nothing; then sensor, or nothing)");
      }
      headerSeen = true;
      continue;
    }
    if (cells.size() != columns.count()) {
      throw ToolError(where, "has " + std::to_string(cells.size()) + " cells, the header " +
                                 std::to_string(columns.count()));
    }
    const std::int16_t instrument = instrumentOf(cells[0], where);
    // entryOf runs before the insertion, so a repeated instrument with a bad code is reported for
    // the code. emplace keeps the first entry and returns false for a second.
    if (!table.emplace(instrument, entryOf(cells, columns, where)).second) {
      throw ToolError(where, "names instrument " + cells[0] + " a second time");
    }
  }
  // Reached by an empty file, or one of only blank lines and comments.
  if (!headerSeen) {
    throw ToolError(path, "the station table has no header row");
  }
  return table;
}

}  // namespace zarn::sdtool
