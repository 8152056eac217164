#include "zarnsd/archive/archive_plan.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>
#include <tuple>

#include "card/card_outliers.h"
#include "card/event_text.h"
#include "card/header_report.h"
#include "card/stream_facts.h"
#include "common/display_text.h"
#include "common/tool_error.h"
#include "seed/mseed_records.h"
#include "zarnsd/stream_options.h"

namespace zarn::sdtool {
namespace {

std::optional<StreamSet> streamsFor(const CardRecording& recording, const CodeSource& source,
                                    RunReports& reporter) {
  const StreamFacts facts = streamFacts(recording.facts);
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
    streams.station = stationCodesOf(source.options.streams, facts);
    checkStationCode(recording.facts.path, streams.station.station);
  }
  streams.channels = channelCodesOf(channels, facts, sensor);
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

// How many recordings a line names before it gives the count of the rest.
constexpr std::size_t kNamedInALine = 3;

// "first, second, third and 5 more", every one with `all`.
std::string namesText(const std::vector<std::string>& names, bool all) {
  std::string text;
  const std::size_t named = all ? names.size() : std::min(names.size(), kNamedInALine);
  for (std::size_t i = 0; i < named; ++i) {
    text += (i == 0 ? "" : ", ") + names[i];
  }
  if (named < names.size()) {
    text += " and " + std::to_string(names.size() - named) + " more";
  }
  return text;
}

// The stream a line speaks of: NET.STA.LOC and the channels archived.
std::string streamText(const StreamSet& streams) {
  std::string text = streams.station.network + "." + streams.station.station + "." +
                     streams.station.location + " ";
  bool first = true;
  for (const std::string& code : streams.channels) {
    if (code != kLeftOutChannel) {
      text += (first ? "" : ",") + code;
      first = false;
    }
  }
  return text;
}

void reportEvents(const CardInventory& inventory, const InstrumentContinuity& instrument,
                  const std::map<std::size_t, StreamSet>& streams, bool verbose) {
  std::vector<std::string> duplicates;
  for (const ContinuityEvent& event : instrument.events) {
    const std::string after = fileNameText(inventory.recordings[event.after].facts.path);
    const auto stream = streams.find(event.after);
    const std::string in = stream == streams.end() ? "" : "in " + streamText(stream->second) + " ";
    switch (event.kind) {
      case EventKind::gap:
        std::cout << namesOf(event.kind).name << ' ' << in << jointSentence(inventory, event)
                  << '\n';
        break;
      case EventKind::overlap:
        std::cout << namesOf(event.kind).name << ' ' << in << jointSentence(inventory, event)
                  << ": where the copies differ, both archived\n";
        break;
      case EventKind::contained:
        std::cout << "inside another recording " << in
                  << "(both archived): " << jointSentence(inventory, event) << '\n';
        break;
      case EventKind::duplicate:
        duplicates.push_back(after + " (as " +
                             fileNameText(inventory.recordings[event.before].facts.path) + ")");
        break;
      default:
        break;
    }
  }
  if (!duplicates.empty()) {
    std::cout << "instrument " << instrument.instrument << ": " << duplicates.size()
              << (duplicates.size() == 1 ? " recording" : " recordings")
              << " the same as another, archived once: " << namesText(duplicates, verbose)
              << (verbose || duplicates.size() <= kNamedInALine ? "" : " (-v names them all)")
              << '\n';
  }
}

// A time correction is the user's decision on a recording: judged again for its corrected
// time, it is taken whatever its position says (the metadata takes the instrument's position).
bool isSuspect(const CardRecording& recording) {
  return recording.timeSuspect || (recording.positionSuspect && !recording.timeCorrected);
}

std::string suspectText(const CardRecording& recording) {
  std::string why;
  if (recording.timeSuspect) {
    why = "stamped " + utcTimeText(*recording.start);
  }
  if (recording.positionSuspect) {
    const HeaderReport report = reportHeader(recording.facts);
    why += (why.empty() ? "" : ", ") + std::string("at ") + exactText(report.latitude) + ", " +
           exactText(report.longitude);
  }
  return fileNameText(recording.facts.path) + " (" + why + ")";
}

// Recordings whose time or position cannot be right are left out unless taken as they are:
// a line per instrument says how many and which.
void reportSuspects(const CardInventory& inventory, const InstrumentContinuity& instrument,
                    bool verbose, RunReports& reporter) {
  std::vector<std::string> suspects;
  for (const std::size_t index : instrument.recordings) {
    const CardRecording& recording = inventory.recordings[index];
    if (!recording.duplicateOf && isSuspect(recording)) {
      suspects.push_back(suspectText(recording));
    }
  }
  if (suspects.empty()) {
    return;
  }
  reporter.say("",
               "instrument " + std::to_string(instrument.instrument) + ": " +
                   std::to_string(suspects.size()) +
                   (suspects.size() == 1 ? " recording" : " recordings") +
                   " with a time or position that cannot be right, not archived: " +
                   namesText(suspects, verbose) +
                   "; correct their times with --time-corrections, or archive them as they "
                   "are with --take-suspects",
               false);
}

// The codes of each of the instrument's recordings that is to be archived: no duplicate, no
// suspect left out, one with an end time and codes; what is not archived is said.
std::map<std::size_t, StreamSet> archivedStreams(const CardInventory& inventory,
                                                 const InstrumentContinuity& instrument,
                                                 const CodeSource& source, RunReports& reporter) {
  std::map<std::size_t, StreamSet> streams;
  for (const std::size_t index : instrument.recordings) {
    const CardRecording& recording = inventory.recordings[index];
    if (recording.duplicateOf || (!source.options.takeSuspects && isSuspect(recording))) {
      continue;
    }
    if (!recording.end) {
      reporter.say(recording.facts.path, "has no end time on the time axis: not archived", true);
      continue;
    }
    if (const std::optional<StreamSet> codes = streamsFor(recording, source, reporter)) {
      streams.emplace(index, *codes);
    }
  }
  return streams;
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
    if (!source.options.takeSuspects) {
      reportSuspects(inventory, instrument, source.options.verbose, reporter);
    }
    const std::map<std::size_t, StreamSet> streamsOf =
        archivedStreams(inventory, instrument, source, reporter);
    if (source.sayEvents) {
      reportEvents(inventory, instrument, streamsOf, source.options.verbose);
    }
    const std::set<std::size_t> breaks = breaksOf(instrument);
    bool open = false;
    for (const std::size_t index : instrument.recordings) {
      const CardRecording& recording = inventory.recordings[index];
      const auto found = streamsOf.find(index);
      if (found == streamsOf.end()) {
        // A recording left out breaks the run: the next begins a trace of its own.
        open = recording.duplicateOf && open;
        continue;
      }
      const StreamSet& streams = found->second;
      // Recordings with an end time have a finite positive rate, a float32 as stored.
      const auto rate = static_cast<float>(*recording.sampleRate);
      const bool continues = open && !recording.hostStartsAtZero && !breaks.contains(index) &&
                             runs.back().streams == streams && runs.back().sampleRate == rate;
      if (recording.hostStartsAtZero) {
        reporter.say(recording.facts.path,
                     "its stored start " + std::to_string(recording.facts.sdHeader.startTime()) +
                         " lies before 1970: archived where the host places it, from "
                         "1970-01-01T00:00:00, as a trace of its own",
                     false);
      }
      if (!continues) {
        runs.push_back({streams, recording.instrument, rate, startOf(recording), 0, {}});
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
