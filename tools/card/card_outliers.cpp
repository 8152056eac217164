/*
 * Finds recordings whose time or position does not fit the rest of their instrument, and states
 * one position per instrument from those that do. Time is judged by splitting an instrument's
 * recordings into groups at long breaks, position by distance from the median. The marks are set
 * in place and instrumentPosition skips marked recordings, so it belongs after markSuspects, which
 * in turn needs duplicates and ends to be settled.
 */
#include "card/card_outliers.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "card/header_report.h"

namespace zarn::sdtool {
namespace {

constexpr Nanoseconds kApart = kSecondsPerDay * kNanosecondsPerSecond;
// Applied to each axis separately; in latitude this is about 11 km.
constexpr double kFarDegrees = 0.1;

struct Position {
  double latitude = 0;
  double longitude = 0;
};

// Zero for both coordinates counts as no position, while a single zero, on the equator or the
// prime meridian, is accepted.
bool usable(const Position& p) {
  return std::isfinite(p.latitude) && std::isfinite(p.longitude) && std::abs(p.latitude) <= 90 &&
         std::abs(p.longitude) <= 180 && !(p.latitude == 0 && p.longitude == 0);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The lower of the two middle values for an even count: a value a recording states, so the
// metadata carries a header's own float32.
double statedMedian(std::vector<double> values) {
  // Four values give index 1 and five give index 2. The list must not be empty, which the caller
  // checks first.
  std::sort(values.begin(), values.end());
  return values[(values.size() - 1) / 2];
}

// `members` are one instrument's recordings with an end time, in inventory (time) order.
void markTimeSuspects(std::vector<CardRecording>& recordings,
                      const std::vector<std::size_t>& members) {
  std::vector<std::vector<std::size_t>> groups;
  Nanoseconds reach = 0;
  for (std::size_t index : members) {
    const CardRecording& recording = recordings[index];
    // Measured from the latest end in the group, not from the previous recording's end, so a long
    // recording can bridge the break after a short one inside it.
    if (groups.empty() || *recording.start - reach > kApart) {
      groups.emplace_back();
      reach = *recording.end;
    }
    groups.back().push_back(index);
    reach = std::max(reach, *recording.end);
  }
  if (groups.size() < 2) {
    return;
  }
  // Among groups of equal size the earliest becomes the main one.
  const auto main =
      std::max_element(groups.begin(), groups.end(),
                       [](const auto& a, const auto& b) { return a.size() < b.size(); });
  const auto pathOf = [&](std::size_t index) -> const std::string& {
    return recordings[index].facts.path;
  };
  const auto [firstName, lastName] =
      std::minmax_element(main->begin(), main->end(),
                          [&](std::size_t a, std::size_t b) { return pathOf(a) < pathOf(b); });
  for (auto group = groups.begin(); group != groups.end(); ++group) {
    // Only groups under a tenth of the members can be marked: of 50 recordings a group of 4 can, a
    // group of 5 cannot. A lone recording therefore needs at least 11 members.
    if (group == main || group->size() * 10 >= members.size()) {
      continue;
    }
    const bool amongMainNames = std::any_of(group->begin(), group->end(), [&](std::size_t index) {
      return pathOf(*firstName) < pathOf(index) && pathOf(index) < pathOf(*lastName);
    });
    // A single recording is marked whatever its name. A larger group needs a path between the main
    // group's first and last, a sign that it belongs to that run despite its time.
    if (group->size() == 1 || amongMainNames) {
      for (std::size_t index : *group) {
        recordings[index].timeSuspect = true;
      }
    }
  }
}

void markPositionSuspects(std::vector<CardRecording>& recordings,
                          const std::vector<std::size_t>& members) {
  std::vector<Position> positions;
  std::vector<double> latitudes;
  std::vector<double> longitudes;
  for (std::size_t index : members) {
    const HeaderReport report = reportHeader(recordings[index].facts);
    // Unusable positions are stored too, so that positions[i] stays matched to members[i].
    positions.push_back({report.latitude, report.longitude});
    if (usable(positions.back())) {
      latitudes.push_back(positions.back().latitude);
      longitudes.push_back(positions.back().longitude);
    }
  }
  // With no usable position there is nothing to compare with, so none is marked.
  if (latitudes.empty()) {
    return;
  }
  const Position centre{median(latitudes), median(longitudes)};
  for (std::size_t i = 0; i < members.size(); ++i) {
    const Position& p = positions[i];
    recordings[members[i]].positionSuspect = !usable(p) ||
                                             std::abs(p.latitude - centre.latitude) > kFarDegrees ||
                                             std::abs(p.longitude - centre.longitude) > kFarDegrees;
  }
}

}  // namespace

std::optional<InstrumentPosition> instrumentPosition(const std::vector<CardRecording>& recordings,
                                                     std::int16_t instrument) {
  std::vector<double> latitudes;
  std::vector<double> longitudes;
  std::vector<double> elevations;
  for (const CardRecording& recording : recordings) {
    // An imported recording without an end is never marked by markSuspects, so it can still
    // contribute here.
    if (recording.status != RecordingStatus::imported || recording.instrument != instrument ||
        recording.duplicateOf || recording.timeSuspect || recording.positionSuspect) {
      continue;
    }
    const HeaderReport report = reportHeader(recording.facts);
    if (usable({report.latitude, report.longitude}) && std::isfinite(report.elevation)) {
      latitudes.push_back(report.latitude);
      longitudes.push_back(report.longitude);
      elevations.push_back(report.elevation);
    }
  }
  if (latitudes.empty()) {
    return std::nullopt;
  }
  // The three medians are taken separately, so they may come from different recordings.
  return InstrumentPosition{statedMedian(latitudes), statedMedian(longitudes),
                            statedMedian(elevations)};
}

void markSuspects(std::vector<CardRecording>& recordings) {
  std::map<std::int16_t, std::vector<std::size_t>> byInstrument;
  for (std::size_t i = 0; i < recordings.size(); ++i) {
    const CardRecording& recording = recordings[i];
    if (recording.status == RecordingStatus::imported && recording.end && !recording.duplicateOf) {
      byInstrument[recording.instrument].push_back(i);
    }
  }
  for (const auto& [instrument, members] : byInstrument) {
    markTimeSuspects(recordings, members);
    // Time suspects remain among the members here and still count towards the median position.
    markPositionSuspects(recordings, members);
  }
}

}  // namespace zarn::sdtool
