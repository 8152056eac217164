// The archive's planning: the card's recordings joined into runs of samples that follow one
// another (a new run after a gap, an overlap, a recording inside another or a change of rate,
// and for a recording stored before 1970), each run's stream codes, the events said on the
// way, and each run cut into the UTC days its samples fall on.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "card/card_inventory.h"
#include "common/time.h"
#include "seed/mseed_codes.h"
#include "seed/station_table.h"
#include "zarnsd/archive/archive.h"
#include "zarnsd/io/error_report.h"

namespace zarn::sdtool {

struct StreamSet {
  StreamCodes station;  // network, station and location; no channel
  ChannelCodes channels;
  bool operator==(const StreamSet&) const = default;
};

// Recordings whose samples follow one another without a break: sample k of the run lies
// at sampleTime(start, k, rate).
struct RunPart {
  std::size_t recording = 0;  // into the inventory
  std::int64_t offset = 0;    // the run index of its first sample
  std::int32_t records = 0;
};

struct Run {
  StreamSet streams;
  std::int16_t instrument = 0;
  float sampleRate = 0;
  MicroTime start = 0;
  std::int64_t total = 0;
  std::vector<RunPart> parts;
};

// The samples [from, to) of a run that fall in one day.
struct Slice {
  const Run* run = nullptr;
  std::int64_t from = 0;
  std::int64_t to = 0;
};

struct DayKey {
  std::string network, station, location;
  DayNumber day = 0;
  auto operator<=>(const DayKey&) const = default;
};

struct DayUnit {
  DayKey key;
  std::vector<Slice> slices;
};

struct CodeSource {
  const ArchiveOptions& options;
  const std::optional<std::map<std::int16_t, StationEntry>>& table;
  // The events between recordings on stdout, as the archive says them; verify plans quietly.
  bool sayEvents = true;
};

// The runs of the card's importable recordings, those that can be archived; on the way the
// events between recordings are said on stdout, and on `reporter` what is not archived.
std::vector<Run> runsOf(const CardInventory& inventory, const CodeSource& source,
                        RunReports& reporter);

// Each run's samples cut into the days they fall on, by station and day.
std::vector<DayUnit> daysOf(const std::vector<Run>& runs);

}  // namespace zarn::sdtool
