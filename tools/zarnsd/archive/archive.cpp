#include "zarnsd/archive/archive.h"
#include "zarnsd/io/error_report.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <set>
#include <tuple>

#include "card/card_inventory.h"
#include "card/card_walk.h"
#include "card/header_report.h"
#include "common/display_text.h"
#include "common/parallel.h"
#include "common/temporary_files.h"
#include "common/time.h"
#include "common/tool_error.h"
#include "seed/day_merge.h"
#include "seed/sds_layout.h"
#include "seed/station_table.h"
#include "seed/station_xml.h"
#include "zarnsd/archive/root_lock.h"
#include "zarnsd/io/interrupt_watch.h"
#include "zarnsd/io/output_file.h"
#include "zarnsd/io/progress.h"

namespace zarn::sdtool {
namespace {

namespace fs = std::filesystem;

// Thrown inside a worker when the run is to stop; what it was writing is left as it was.
struct Stopped {};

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
};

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

struct Job {
  const ArchiveOptions& options;
  const CardInventory& inventory;
  const InterruptWatch& interrupts;
  RunReports& reporter;
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> written{0};
  std::atomic<std::int64_t> unchanged{0};
  // Recordings a day could not be read from: their other days may be archived, not all.
  std::mutex unreadMutex{};
  std::set<std::string> unread{};
  // Day files being written at once: the temporaries registry holds kMostTemporaries.
  std::counting_semaphore<zarn::tools::kMostTemporaries> writers{zarn::tools::kMostTemporaries - 2};

  void checkGoingOn() const {
    if (stop.load() || interrupts.interrupted()) {
      throw Stopped{};
    }
  }
};

// The card's samples of one day, per channel code: one trace a slice.
std::map<std::string, std::vector<DayTrace>> incomingOf(const DayUnit& unit, const Job& job) {
  std::map<std::string, std::vector<DayTrace>> incoming;
  const bool counts = job.options.encoding == SampleEncoding::steim2;
  for (const Slice& slice : unit.slices) {
    const Run& run = *slice.run;
    // Each channel's trace is made before any is written to, so that no pointer into a
    // channel's traces outlives a push onto them.
    for (std::size_t c = 0; c < zarn_head::kChannels; ++c) {
      if (run.streams.channels[c] == kLeftOutChannel) {
        continue;
      }
      incoming[run.streams.channels[c]].push_back(
          {sampleTime(run.start, slice.from, run.sampleRate),
           run.sampleRate,
           {},
           run.start,
           slice.from});
    }
    std::array<std::vector<SampleWord>*, zarn_head::kChannels> into{};
    for (std::size_t c = 0; c < into.size(); ++c) {
      if (run.streams.channels[c] == kLeftOutChannel) {
        continue;
      }
      into[c] = &incoming[run.streams.channels[c]].back().samples;
      into[c]->reserve(static_cast<std::size_t>(slice.to - slice.from));
    }
    for (const RunPart& part : run.parts) {
      const std::int64_t from = std::max(slice.from, part.offset) - part.offset;
      const std::int64_t to = std::min(slice.to, part.offset + part.records) - part.offset;
      if (to <= from) {
        continue;
      }
      streamSamples(job.inventory.recordings[part.recording].facts, [&](const SampleBlock& block) {
        job.checkGoingOn();
        const std::int64_t first = std::max(from, block.firstRecord);
        const std::int64_t end = std::min(to, block.firstRecord + block.records);
        for (std::int64_t k = first; k < end; ++k) {
          const auto i = static_cast<std::int32_t>(k - block.firstRecord);
          for (std::int32_t c = 0; c < zarn_head::kChannels; ++c) {
            if (into[static_cast<std::size_t>(c)] == nullptr) {
              continue;  // left out
            }
            into[static_cast<std::size_t>(c)]->push_back(
                counts ? storedCount(block, i, c)
                       : std::bit_cast<SampleWord>(
                             block.values[static_cast<std::size_t>(i) * zarn_head::kChannels +
                                          static_cast<std::size_t>(c)]));
          }
        }
      });
    }
  }
  return incoming;
}

std::vector<DayTrace> storedTraces(const fs::path& path, const StreamCodes& codes, DayNumber day,
                                   const Job& job) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(path, error))) {
    return {};
  }
  std::vector<DayTrace> traces;
  for (StoredTrace& stored : readStoredTraces(path.string())) {
    const MicroTime last = sampleTime(
        stored.start, static_cast<std::int64_t>(stored.samples.size()) - 1, stored.sampleRate);
    if (stored.start < dayStart(day) || last >= dayStart(day + 1)) {
      throw ToolError(path.string(), "holds samples of another day, from " + utcText(stored.start) +
                                         ": left as it is, nothing merged into it");
    }
    if (stored.codes.network != codes.network || stored.codes.station != codes.station ||
        stored.codes.location != codes.location || stored.codes.channel != codes.channel) {
      throw ToolError(path.string(), "holds records of another stream: left as it is");
    }
    if (stored.encoding != job.options.encoding) {
      throw ToolError(path.string(), "holds " + encodingName(stored.encoding) + " samples, not " +
                                         encodingName(job.options.encoding) + ": left as it is");
    }
    traces.push_back({stored.start, stored.sampleRate, std::move(stored.samples), stored.start, 0});
  }
  return traces;
}

void writeDayFile(const fs::path& path, const StreamCodes& codes,
                  const std::vector<DayTrace>& traces, Job& job) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  std::error_code kindError;
  if (error && !fs::is_directory(path.parent_path(), kindError)) {
    throw ToolError(path.parent_path().string(), "cannot make the folder: " + error.message());
  }
  // A day file is always merged with what it held, so it is replaced.
  job.writers.acquire();
  struct Release {
    std::counting_semaphore<zarn::tools::kMostTemporaries>& writers;
    ~Release() { writers.release(); }
  } release{job.writers};
  OutputFile out(path, ExistingOutput::replace);
  const RecordSink sink = [&](std::span<const std::uint8_t> record) {
    job.checkGoingOn();
    out.write(record);
  };
  std::unique_ptr<StreamPacker> packer;
  double rate = 0;
  for (const DayTrace& trace : traces) {
    if (!packer || trace.sampleRate != rate) {
      if (packer) {
        packer->finish();
      }
      rate = trace.sampleRate;
      packer = std::make_unique<StreamPacker>(path.string(), codes, static_cast<float>(rate),
                                              job.options.encoding, sink);
    }
    packer->startTrace(trace.origin, trace.firstSample);
    packer->append(trace.samples);
  }
  if (packer) {
    packer->finish();
  }
  out.commit();
}

std::string rateText(double rate) {
  return exactText(static_cast<float>(rate)) + " Hz";
}

void reportConflicts(const fs::path& path, const MergedDay& merged, const Job& job) {
  for (const DayConflict& conflict : merged.conflicts) {
    const std::string span = std::to_string(conflict.samples) + " samples from " +
                             utcText(conflict.from) + " to " + utcText(conflict.to);
    if (conflict.offGrid) {
      job.reporter.say(path.string(),
                       span + " at " + rateText(conflict.cardRate) + " overlap the archive's at " +
                           rateText(conflict.heldRate) +
                           " off its sample times: not archived, the archive's kept",
                       true);
      continue;
    }
    job.reporter.say(
        path.string(),
        span + " differ from the card's: " +
            (job.options.replace ? "replaced by the card's" : "kept (--replace takes the card's)"),
        false);
  }
}

// A day file that cannot be written (a full disk) stops the run: the others would fail the
// same way, and the re-run finds every day file as it was or complete.
void writeFailureStops(const fs::path& path, const StreamCodes& codes,
                       const std::vector<DayTrace>& traces, Job& job) {
  try {
    writeDayFile(path, codes, traces, job);
  } catch (const ToolError& error) {
    job.reporter.say(error.file(), error.what(), true);
    job.stop.store(true);
    throw Stopped{};
  }
}

// The card's samples of the day; none when a recording could not be read, said and kept.
std::map<std::string, std::vector<DayTrace>> readIncoming(const DayUnit& unit, Job& job) {
  try {
    return incomingOf(unit, job);
  } catch (const ToolError& error) {
    job.reporter.say(error.file(),
                     std::string(error.what()) + ": its samples of " +
                         utcText(dayStart(unit.key.day)).substr(0, 10) + " are not archived",
                     true);
    const std::lock_guard lock(job.unreadMutex);
    job.unread.insert(error.file());
    return {};
  }
}

void archiveDay(const DayUnit& unit, Job& job) {
  for (auto& [channel, traces] : readIncoming(unit, job)) {
    const StreamCodes codes{unit.key.network, unit.key.station, unit.key.location, channel};
    const fs::path path = sdsDayFile(job.options.root, codes, unit.key.day);
    try {
      // The archive is locked: a temporary beside the day file is a killed run's.
      removeStaleTemporaries(path);
      MergedDay merged = mergeDay(storedTraces(path, codes, unit.key.day, job), std::move(traces),
                                  job.options.replace);
      reportConflicts(path, merged, job);
      if (merged.changed) {
        writeFailureStops(path, codes, merged.traces, job);
        ++job.written;
      } else {
        ++job.unchanged;
      }
    } catch (const ToolError& error) {
      job.reporter.say(error.file(), error.what(), true);
    }
  }
}

// Days held in memory at once stay within this many bytes of samples; a day larger than
// that is worked on alone.
constexpr std::int64_t kSampleMemoryBudget = std::int64_t{3} << 30;

std::int64_t sampleBytesOf(const DayUnit& unit) {
  std::int64_t samples = 0;
  for (const Slice& slice : unit.slices) {
    samples += slice.to - slice.from;
  }
  return samples * zarn_head::kChannels * static_cast<std::int64_t>(sizeof(SampleWord));
}

// Days are worked on on every core, a worker starting a day only while the days in hand fit
// the memory budget; a stop (interruption, or a failure no day file explains) leaves the days
// not yet begun.
void runWorkers(const std::vector<DayUnit>& units, Job& job) {
  std::mutex progressMutex;
  std::int64_t done = 0;
  Progress progress(static_cast<std::int64_t>(units.size()));
  WorkBudget budget(kSampleMemoryBudget);
  forEachIndexInParallel(units.size(), job.options.threads, [&](std::size_t i) {
    if (job.stop.load() || job.interrupts.interrupted()) {
      return;
    }
    const std::int64_t taken = budget.take(sampleBytesOf(units[i]));
    try {
      archiveDay(units[i], job);
      budget.give(taken);
    } catch (const Stopped&) {
      budget.give(taken);
      return;
    } catch (const std::exception& error) {
      budget.give(taken);
      job.reporter.say("", error.what(), true);
      job.stop.store(true);
      return;
    }
    const std::lock_guard lock(progressMutex);
    progress.advanceTo(++done);
  });
}

std::vector<StationStream> stationStreams(const std::vector<Run>& runs,
                                          const CardInventory& inventory) {
  std::vector<StationStream> streams;
  for (const Run& run : runs) {
    const RecordingFacts& facts = inventory.recordings[run.parts.front().recording].facts;
    const HeaderReport report = reportHeader(facts);
    for (std::size_t c = 0; c < zarn_head::kChannels; ++c) {
      if (run.streams.channels[c] == kLeftOutChannel) {
        continue;
      }
      StationStream stream;
      stream.recording = facts.path;
      stream.codes = run.streams.station;
      stream.codes.channel = run.streams.channels[c];
      stream.latitude = report.latitude;
      stream.longitude = report.longitude;
      stream.elevation = report.elevation;
      stream.orientation = orientationOf(report.channels[c].name);
      stream.channelName = report.channels[c].name;
      stream.sampleRate = run.sampleRate;
      stream.scale = report.channels[c].scale;
      stream.start = run.start;
      stream.end = sampleTime(run.start, run.total - 1, run.sampleRate);
      streams.push_back(stream);
    }
  }
  return streams;
}

void checkOptionCodes(const ArchiveOptions& options) {
  // With a station table the three codes come from it, checked as it is read.
  if (options.stationTable) {
    checkCommandLineCodes(std::nullopt, std::nullopt, std::nullopt, options.streams.channels,
                          ChannelGaps::allowed);
  } else {
    checkCommandLineCodes(options.streams.network, options.streams.station,
                          options.streams.location, options.streams.channels, ChannelGaps::allowed);
  }
}

void writeStationXml(const std::vector<StationStream>& streams, const ArchiveOptions& options,
                     RunReports& reporter) {
  const StationXmlOptions document{*options.stationXml, options.unit,
                                   options.encoding == SampleEncoding::steim2,
                                   utcDateTime(std::time(nullptr))};
  const std::string text = stationXmlDocument(
      streams, document, [&reporter](const std::string& recording, const std::string& what) {
        reporter.say(recording, what, false);
      });
  OutputFile out(*options.stationXml,
                 options.replaceStationXml ? ExistingOutput::replace : ExistingOutput::refuse);
  out.write(text);
  out.commit();
}

bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

// What the archive owns inside ROOT: every folder below it (the years' day files) and its
// lock. A file directly in ROOT is the user's.
bool ownedByArchive(const fs::path& root, const fs::path& path) {
  std::error_code rootError;
  std::error_code pathError;
  const fs::path inRoot = fs::weakly_canonical(root, rootError);
  const fs::path target = fs::weakly_canonical(path, pathError);
  if (rootError || pathError) {
    return false;
  }
  const fs::path relative = target.lexically_relative(inRoot);
  if (relative.empty() || *relative.begin() == "..") {
    return false;
  }
  return std::distance(relative.begin(), relative.end()) > 1 || relative == kRootLockFolder;
}

// The station metadata never replaces an input of the run nor a file of the archive.
void checkStationXmlDestination(const ArchiveOptions& options, const CardWalk& walk) {
  const fs::path xml = *options.stationXml;
  const auto refuse = [&](const std::string& what) {
    throw ToolError(xml.string(), what + ": the station metadata may not replace it");
  };
  if (ownedByArchive(options.root, xml)) {
    refuse("lies in the archive's folders under " + options.root);
  }
  if (options.stationTable && sameFile(xml, *options.stationTable)) {
    refuse("is the station table");
  }
  for (const std::string& recording : walk.recordings) {
    if (sameFile(xml, recording)) {
      refuse("is the recording " + recording + " of the card");
    }
  }
}

void reportUnarchived(const CardInventory& inventory, RunReports& reporter) {
  for (const CardRecording& recording : inventory.recordings) {
    if (recording.status != RecordingStatus::imported) {
      reporter.say(recording.facts.path, recording.verdict.text + ": not archived", true);
    }
  }
}

}  // namespace

int archiveRecordings(const ArchiveOptions& options) {
  if (options.root.empty()) {
    throw UsageError("-o: the archive's root folder has an empty name");
  }
  // A reader of the messages that goes away (`2>&1 | head`) must not end the run between a
  // day file's temporary and its rename: the messages are then lost, the archive is not.
  std::signal(SIGPIPE, SIG_IGN);
  checkOptionCodes(options);
  std::optional<std::map<std::int16_t, StationEntry>> table;
  if (options.stationTable) {
    table = readStationTable(*options.stationTable);
  }
  std::error_code error;
  if (fs::exists(options.root, error) && !fs::is_directory(options.root, error)) {
    throw ToolError(options.root, "is not a folder");
  }
  if (options.stationXml && !options.replaceStationXml && fs::exists(*options.stationXml, error)) {
    throw ToolError(*options.stationXml, "exists; give --force to replace it");
  }
  RunReports reporter;
  // From here a signal stops the run at its next check, with status 1.
  InterruptWatch interrupts;
  const auto interrupted = [&] {
    reporter.say(options.root,
                 "interrupted: every day file is as it was or complete, no temporary is left",
                 true);
    return 1;
  };
  bool clean = true;
  const CardWalk walk = walkInputs(options.inputs, clean);
  if (options.stationXml) {
    checkStationXmlDestination(options, walk);
  }
  if (!clean) {
    reporter.fail();
  }
  if (interrupts.interrupted()) {
    return interrupted();
  }
  const CardInventory inventory =
      takeInventory(walk.recordings, {options.toleranceSeconds, options.threads});
  if (interrupts.interrupted()) {
    return interrupted();
  }
  reportUnarchived(inventory, reporter);
  const std::vector<Run> runs = runsOf(inventory, {options, table}, reporter);
  const std::vector<DayUnit> units = daysOf(runs);
  std::int64_t written = 0;
  std::int64_t unchanged = 0;
  std::size_t unread = 0;
  {
    // With no day to write the archive is not touched, not even made.
    std::optional<RootLock> lock;
    if (!units.empty()) {
      lock.emplace(
          options.root, std::chrono::seconds(options.lockWaitSeconds),
          [&] { reporter.say(options.root, "waiting for another archive run to finish", false); },
          [&] { return interrupts.interrupted(); });
    }
    Job job{options, inventory, interrupts, reporter};
    runWorkers(units, job);
    written = job.written.load();
    unchanged = job.unchanged.load();
    unread = job.unread.size();
    if (job.stop.load() && !interrupts.interrupted()) {
      reporter.say(options.root,
                   "stopped at the first day file that could not be written: the day files not "
                   "reached are as they were",
                   true);
    }
  }
  if (interrupts.interrupted()) {
    return interrupted();
  }
  if (options.stationXml) {
    // The day files stand whether or not their metadata can be written.
    try {
      writeStationXml(stationStreams(runs, inventory), options, reporter);
    } catch (const ToolError& error) {
      reporter.say(error.file(), error.what(), true);
    }
  }
  std::cout << "archived " << runs.size() << (runs.size() == 1 ? " trace" : " traces") << " into "
            << written + unchanged << " day files under " << fileNameText(options.root) << " ("
            << written << " written, " << unchanged << " unchanged)";
  if (unread > 0) {
    std::cout << "; " << unread << (unread == 1 ? " recording" : " recordings")
              << " could not be read whole and " << (unread == 1 ? "is" : "are")
              << " not archived whole";
  }
  std::cout << '\n';
  return reporter.failed() ? 1 : 0;
}

}  // namespace zarn::sdtool
