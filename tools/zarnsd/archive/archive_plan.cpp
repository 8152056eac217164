#include "zarnsd/archive/archive_plan.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>
#include <tuple>

#include "card/header_report.h"
#include "common/display_text.h"
#include "common/tool_error.h"
#include "seed/mseed_records.h"
#include "zarnsd/stream_options.h"

namespace zarn::sdtool {
namespace {

std::optional<StreamSet> streamsFor(const CardRecording& recording, const CodeSource& source,
                                    RunReports& reporter) {
  const HeaderReport report = reportHeader(recording.facts);
  StreamSet streams;
  std::optional<ChannelCodes> channels = source.options.streams.channels;
  SensorKind sensor = source.options.sensor;
  if (source.table) {
    const auto entry = source.table->find(recording.instrument);
    if (entry == source.table->end()) {
      reporter.say(recording.facts.path,
                   "instrument " + std::to_string(recording.instrument) +
                       " is not in the station table: not archived",
                   true);
      return std::nullopt;
    }
    streams.station = {entry->second.network, entry->second.station, entry->second.location, {}};
    if (entry->second.channels) {
      channels = entry->second.channels;
    }
    sensor = entry->second.sensor.value_or(sensor);
  } else {
    streams.station = stationCodesOf(source.options.streams, report);
    checkStationCode(recording.facts.path, streams.station.station);
  }
  streams.channels = channelCodesOf(channels, report, sensor);
  // A default filled in beside given codes may meet one of them: that recording is not
  // archived, the others are.
  try {
    checkChannelCodes(recording.facts.path, streams.channels, ChannelGaps::refused,
                      ChannelGaps::allowed);
  } catch (const ToolError& error) {
    reporter.say(error.file(), std::string(error.what()) + ": not archived", true);
    return std::nullopt;
  }
  return streams;
}

MicroTime startOf(const CardRecording& recording) {
  // A negative stored start reaches the host as 0, 1970-01-01.
  return recording.hostStartsAtZero ? 0 : *recording.start / 1000;
}

// Where a new run must begin: after a gap, an overlap, a recording inside another or a
// change of rate, as the card model finds them.
std::set<std::size_t> breaksOf(const InstrumentContinuity& instrument) {
  std::set<std::size_t> breaks;
  for (const ContinuityEvent& event : instrument.events) {
    if (event.kind == EventKind::gap || event.kind == EventKind::overlap ||
        event.kind == EventKind::contained || event.kind == EventKind::rateChange) {
      breaks.insert(event.after);
    }
  }
  return breaks;
}

void reportEvents(const CardInventory& inventory, const InstrumentContinuity& instrument) {
  for (const ContinuityEvent& event : instrument.events) {
    const std::string after = fileNameText(inventory.recordings[event.after].facts.path);
    const auto times = [&] {
      return utcText(event.from / 1000) + " to " + utcText(event.to / 1000) + " (" +
             std::to_string(std::llround(event.samples)) + " samples)";
    };
    switch (event.kind) {
      case EventKind::gap:
        std::cout << namesOf(event.kind).name << ' ' << times() << " before " << after << '\n';
        break;
      case EventKind::overlap:
        std::cout << namesOf(event.kind).name << ' ' << times() << " at " << after << '\n';
        break;
      case EventKind::contained:
        std::cout << "inside another recording: " << after << '\n';
        break;
      case EventKind::duplicate:
        std::cout << "the same as " << fileNameText(inventory.recordings[event.before].facts.path)
                  << ", archived once: " << after << '\n';
        break;
      default:
        break;
    }
  }
}

MicroTime lastSampleOf(const Run& run) {
  return sampleTime(run.start, run.total - 1, run.sampleRate);
}

bool shareAChannelCode(const Run& a, const Run& b) {
  for (const std::string& code : a.streams.channels) {
    if (std::find(b.streams.channels.begin(), b.streams.channels.end(), code) !=
        b.streams.channels.end()) {
      return true;
    }
  }
  return false;
}

// Two instruments given one station's codes at the same times would write overlapping
// traces into the same day files: of two such runs the one that begins later (at one start,
// the higher instrument's) is not archived.
std::vector<Run> withoutSharedCodes(std::vector<Run> runs, const CardInventory& inventory,
                                    RunReports& reporter) {
  std::vector<std::size_t> order(runs.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  const auto key = [&](std::size_t i) {
    const StreamCodes& codes = runs[i].streams.station;
    return std::tie(codes.network, codes.station, codes.location, runs[i].start,
                    runs[i].instrument);
  };
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  std::vector<bool> refused(runs.size(), false);
  std::vector<std::size_t> active;  // kept runs of the current station that may still overlap
  for (const std::size_t i : order) {
    const Run& run = runs[i];
    std::erase_if(active, [&](std::size_t k) {
      return runs[k].streams.station != run.streams.station || lastSampleOf(runs[k]) < run.start;
    });
    for (const std::size_t k : active) {
      if (runs[k].instrument != run.instrument && shareAChannelCode(runs[k], run)) {
        const StreamCodes& codes = run.streams.station;
        reporter.say(inventory.recordings[run.parts.front().recording].facts.path,
                     "instrument " + std::to_string(run.instrument) + " is given the codes " +
                         codes.network + "." + codes.station + "." + codes.location +
                         " that instrument " + std::to_string(runs[k].instrument) +
                         " has over "
                         "the same times (" +
                         inventory.recordings[runs[k].parts.front().recording].facts.path +
                         "), from " + utcText(run.start) + ": not archived",
                     true);
        refused[i] = true;
        break;
      }
    }
    if (!refused[i]) {
      active.push_back(i);
    }
  }
  std::vector<Run> kept;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!refused[i]) {
      kept.push_back(std::move(runs[i]));
    }
  }
  return kept;
}

// Records start on a microsecond: samples less than one apart could not be told apart when
// a day file is read back, so a re-run would change the archive.
constexpr double kFastestArchivedRate = 1e6;

std::string unarchivableTrace(const Run& run) {
  const std::string unusable = unusableTrace(run.sampleRate, run.start, run.total);
  if (unusable.empty() && run.sampleRate > kFastestArchivedRate) {
    return "the sample rate " + exactText(run.sampleRate) +
           " lies above 1000000 samples a second, whose samples records timed to the "
           "microsecond cannot tell apart";
  }
  return unusable;
}

}  // namespace

std::vector<Run> runsOf(const CardInventory& inventory, const CodeSource& source,
                        RunReports& reporter) {
  std::vector<Run> runs;
  for (const InstrumentContinuity& instrument : inventory.instruments) {
    reportEvents(inventory, instrument);
    const std::set<std::size_t> breaks = breaksOf(instrument);
    bool open = false;
    for (const std::size_t index : instrument.recordings) {
      const CardRecording& recording = inventory.recordings[index];
      if (recording.duplicateOf) {
        continue;
      }
      if (!recording.end) {
        reporter.say(recording.facts.path, "has no end time on the time axis: not archived", true);
        continue;
      }
      const std::optional<StreamSet> streams = streamsFor(recording, source, reporter);
      if (!streams) {
        open = false;
        continue;
      }
      // Recordings with an end time have a finite positive rate, a float32 as stored.
      const auto rate = static_cast<float>(*recording.sampleRate);
      const bool continues = open && !recording.hostStartsAtZero && !breaks.contains(index) &&
                             runs.back().streams == *streams && runs.back().sampleRate == rate;
      if (recording.hostStartsAtZero) {
        reporter.say(recording.facts.path,
                     "its stored start " + std::to_string(recording.facts.sdHeader.startTime()) +
                         " lies before 1970: archived where the host places it, from "
                         "1970-01-01T00:00:00, as a trace of its own",
                     false);
      }
      if (!continues) {
        runs.push_back({*streams, recording.instrument, rate, startOf(recording), 0, {}});
        open = true;
      }
      Run& run = runs.back();
      run.parts.push_back({index, run.total, recording.facts.recordCount});
      run.total += recording.facts.recordCount;
      // A recording the host places at 0 for its negative stored start stands alone: the
      // stored times that join recordings say nothing of where the host puts it.
      open = !recording.hostStartsAtZero;
    }
  }
  std::vector<Run> usable;
  for (Run& run : runs) {
    const std::string unusable = unarchivableTrace(run);
    if (!unusable.empty()) {
      reporter.say(inventory.recordings[run.parts.front().recording].facts.path,
                   unusable + ": not archived", true);
    } else if (run.total > 0) {
      usable.push_back(std::move(run));
    }
  }
  return withoutSharedCodes(std::move(usable), inventory, reporter);
}

std::vector<DayUnit> daysOf(const std::vector<Run>& runs) {
  std::map<DayKey, std::vector<Slice>> days;
  for (const Run& run : runs) {
    const DayNumber first = dayOf(run.start);
    const DayNumber last = dayOf(sampleTime(run.start, run.total - 1, run.sampleRate));
    for (DayNumber day = first; day <= last; ++day) {
      const std::int64_t from =
          firstSampleFrom(run.start, run.sampleRate, run.total, dayStart(day));
      const std::int64_t to =
          firstSampleFrom(run.start, run.sampleRate, run.total, dayStart(day + 1));
      if (to > from) {
        const StreamCodes& codes = run.streams.station;
        days[{codes.network, codes.station, codes.location, day}].push_back({&run, from, to});
      }
    }
  }
  std::vector<DayUnit> units;
  for (auto& [key, slices] : days) {
    units.push_back({key, std::move(slices)});
  }
  return units;
}

}  // namespace zarn::sdtool
