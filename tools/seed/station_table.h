// The codes each instrument's data is archived under, from a CSV table with the header row
// `instrument,network,station,location`, optionally `channel1` to `channel5` after it, and
// optionally `sensitivity1` to `sensitivity5` after them (what the sensor on that channel gives
// per what it senses: "25 V per m/s"), and optionally `sensor` last (broadband or short-period,
// for the band code). An empty channel cell stands for that channel's default code, `-` leaves
// the channel out; an empty sensitivity cell states none; an empty sensor cell is the command
// line's choice.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "seed/mseed_codes.h"

namespace zarn::sdtool {

// A sensor's sensitivity as the table states it: `value` output units per input unit. The
// units are names the station metadata checks.
struct SensorSensitivityText {
  double value = 0;
  std::string output;  // V
  std::string input;   // m/s
  bool operator==(const SensorSensitivityText&) const = default;
};

struct StationEntry {
  std::string network;
  std::string station;
  std::string location;
  std::optional<ChannelCodes> channels;  // the default rule when the table has none
  std::optional<SensorKind> sensor;      // the command line's when the row says none
  std::array<std::optional<SensorSensitivityText>, 5> sensitivities{};  // by channel
};

// "25 V per m/s": a finite non-zero number, a unit, "per", a unit; none for any other text.
std::optional<SensorSensitivityText> sensorSensitivityNamed(const std::string& text);

// "broadband" or "short-period"; none for another word.
std::optional<SensorKind> sensorNamed(const std::string& name);

// By instrument number as the host receives it. Throws ToolError naming the table and the
// line for a malformed table or a code SEED does not allow.
std::map<std::int16_t, StationEntry> readStationTable(const std::string& path);

}  // namespace zarn::sdtool
