#include "zarnsd/archive/day_files.h"

#include <algorithm>
#include <bit>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

#include "card/sd_recording.h"
#include "common/display_text.h"
#include "common/parallel.h"
#include "common/time.h"
#include "common/tool_error.h"
#include "seed/day_merge.h"
#include "seed/mseed_records.h"
#include "seed/sds_layout.h"
#include "zarnsd/archive/archive_catalogue.h"
#include "zarnsd/io/output_file.h"
#include "zarnsd/io/progress.h"
#include "zarnsd/stream_options.h"

namespace zarn::sdtool {
namespace {

namespace fs = std::filesystem;

// The card's samples of one day, per channel code: one trace a slice.
std::map<std::string, std::vector<DayTrace>> incomingOf(const DayUnit& unit, const Job& job) {
  std::map<std::string, std::vector<DayTrace>> incoming;
  const bool counts = job.options.encoding == SampleEncoding::steim2;
  for (std::size_t s = 0; s < unit.slices.size(); ++s) {
    const Slice& slice = unit.slices[s];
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
           slice.from,
           static_cast<std::int64_t>(s)});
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
        if (job.progress != nullptr && end > first) {
          job.progress->advanceBy(end - first);
        }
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

// A stored trace that continues a catalogued one keeps that trace's sample grid: its
// records' starts count from the trace's first sample, not from its own first record's
// rounded time. It is placed so only where the grid gives that time exactly.
DayTrace onCataloguedGrid(StoredTrace& stored, const StreamCodes& codes, const Job& job) {
  DayTrace trace{stored.start, stored.sampleRate, std::move(stored.samples), stored.start, 0};
  const std::optional<catalogue::NanoTime> time = nanoTimeOf(stored.start);
  if (!time) {
    return trace;
  }
  const auto place =
      catalogue::placeOnTrace(job.catalogue, streamIdOf(codes), stored.sampleRate, *time);
  if (!place || place->index == 0) {
    return trace;
  }
  // Floor division: a first sample before 1970 stays on its microsecond.
  const catalogue::NanoTime first = place->trace.first;
  const MicroTime origin = first / 1000 - (first % 1000 < 0 ? 1 : 0);
  if (sampleTime(origin, place->index, stored.sampleRate) == stored.start) {
    trace.origin = origin;
    trace.firstSample = place->index;
  }
  return trace;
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
    traces.push_back(onCataloguedGrid(stored, codes, job));
  }
  return traces;
}

void writeDayFile(const fs::path& path, const StreamCodes& codes,
                  const std::vector<DayTrace>& traces, Job& job) {
  makeFolders(path.parent_path());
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

// The recordings of the conflict's card trace whose samples lie within its times.
void noteConflicted(const DayUnit& unit, const DayConflict& conflict, Job& job) {
  if (conflict.cardSource < 0 ||
      static_cast<std::size_t>(conflict.cardSource) >= unit.slices.size()) {
    return;
  }
  const std::lock_guard lock(job.doneMutex);
  {
    const Run& run = *unit.slices[static_cast<std::size_t>(conflict.cardSource)].run;
    if (conflict.offGrid) {
      job.offGrid.insert(&run);
    }
    for (const RunPart& part : run.parts) {
      const MicroTime from = sampleTime(run.start, part.offset, run.sampleRate);
      const MicroTime to = sampleTime(run.start, part.offset + part.records - 1, run.sampleRate);
      if (part.records > 0 && from <= conflict.to && to >= conflict.from) {
        job.conflicted.insert(part.recording);
      }
    }
  }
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

std::string streamId(const StreamCodes& codes) {
  return codes.network + "." + codes.station + "." + codes.location + "." + codes.channel;
}

void settle(const DayFileId& id, Job& job) {
  const std::lock_guard lock(job.outcomeMutex);
  job.settled.insert(id);
}

// The day files a day of the plan makes: one per channel code its runs give.
std::set<DayFileId> dayFilesOf(const DayUnit& unit) {
  std::set<DayFileId> files;
  for (const Slice& slice : unit.slices) {
    for (const std::string& channel : slice.run->streams.channels) {
      if (channel != kLeftOutChannel) {
        files.insert({streamId({unit.key.network, unit.key.station, unit.key.location, channel}),
                      unit.key.day});
      }
    }
  }
  return files;
}

std::string dayText(DayNumber day) {
  return utcText(dayStart(day)).substr(0, 10);
}

// A day file that cannot be written (a full disk) stops the run: the others would fail the
// same way, and the re-run finds every day file as it was or complete.
void writeFailureStops(const fs::path& path, const StreamCodes& codes, DayNumber day,
                       const std::vector<DayTrace>& traces, Job& job) {
  try {
    writeDayFile(path, codes, traces, job);
    if (auto record = writtenDayFile(job.options.root, path, codes, traces)) {
      const std::lock_guard lock(job.doneMutex);
      job.dayFiles.push_back(std::move(*record));
    }
  } catch (const ToolError& error) {
    job.reporter.say(error.file(), error.what(), true);
    job.stop.store(true);
    const std::lock_guard lock(job.outcomeMutex);
    job.failed.insert({streamId(codes), day});
    throw Stopped{};
  }
}

// The card's samples of the day; none when a recording could not be read, said and kept.
std::map<std::string, std::vector<DayTrace>> readIncoming(const DayUnit& unit, Job& job,
                                                          bool& whole) {
  try {
    return incomingOf(unit, job);
  } catch (const ToolError& error) {
    job.reporter.say(error.file(),
                     std::string(error.what()) + ": its samples of " + dayText(unit.key.day) +
                         " are not archived",
                     true);
    for (const DayFileId& id : dayFilesOf(unit)) {
      settle(id, job);
    }
    const std::lock_guard lock(job.unreadMutex);
    job.unread.insert(error.file());
    whole = false;
    return {};
  }
}

void archiveDay(const DayUnit& unit, std::size_t index, Job& job) {
  bool whole = true;
  for (auto& [channel, traces] : readIncoming(unit, job, whole)) {
    const StreamCodes codes{unit.key.network, unit.key.station, unit.key.location, channel};
    const fs::path path = sdsDayFile(job.options.root, codes, unit.key.day);
    try {
      // The archive is locked: a temporary beside the day file is a killed run's.
      removeStaleTemporaries(path);
      MergedDay merged = mergeDay(storedTraces(path, codes, unit.key.day, job), std::move(traces),
                                  job.options.replace);
      reportConflicts(path, merged, job);
      for (const DayConflict& conflict : merged.conflicts) {
        noteConflicted(unit, conflict, job);
      }
      if (merged.changed) {
        writeFailureStops(path, codes, unit.key.day, merged.traces, job);
        ++job.written;
      } else {
        ++job.unchanged;
      }
    } catch (const ToolError& error) {
      job.reporter.say(error.file(), error.what(), true);
      whole = false;
    }
    settle({streamId(codes), unit.key.day}, job);
  }
  if (whole) {
    const std::lock_guard lock(job.doneMutex);
    job.completeDays.insert(index);
  }
}

// Days held in memory at once stay within this many bytes of samples; a day larger than
// that is worked on alone.
constexpr std::int64_t kSampleMemoryBudget = std::int64_t{3} << 30;

// Samples of each channel the day's slices hold.
std::int64_t samplesOf(const DayUnit& unit) {
  std::int64_t samples = 0;
  for (const Slice& slice : unit.slices) {
    samples += slice.to - slice.from;
  }
  return samples;
}

std::int64_t sampleBytesOf(const DayUnit& unit) {
  return samplesOf(unit) * zarn_head::kChannels * static_cast<std::int64_t>(sizeof(SampleWord));
}

}  // namespace

// Days are worked on on every core, a worker starting a day only while the days in hand fit
// the memory budget; a stop (interruption, or a failure no day file explains) leaves the days
// not yet begun.
void runWorkers(const std::vector<DayUnit>& units, Job& job) {
  std::int64_t samples = 0;
  for (const DayUnit& unit : units) {
    samples += samplesOf(unit);
  }
  // Half for reading the card's samples, as they are read; half for the day's files, as
  // each day is done.
  Progress progress(2 * samples);
  job.progress = &progress;
  WorkBudget budget(kSampleMemoryBudget);
  forEachIndexInParallel(units.size(), job.options.threads, [&](std::size_t i) {
    if (job.stop.load() || job.interrupts.interrupted()) {
      return;
    }
    const std::int64_t taken = budget.take(sampleBytesOf(units[i]));
    try {
      archiveDay(units[i], i, job);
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
    progress.advanceBy(samplesOf(units[i]));
  });
  job.progress = nullptr;
}

void reportStoppedRun(const std::vector<DayUnit>& units, Job& job) {
  const std::lock_guard lock(job.outcomeMutex);
  std::map<std::string, std::vector<DayNumber>> failed;
  std::map<std::string, std::vector<DayNumber>> notReached;
  std::int64_t notReachedCount = 0;
  for (const DayUnit& unit : units) {
    for (const DayFileId& id : dayFilesOf(unit)) {
      if (job.failed.contains(id)) {
        failed[id.first].push_back(id.second);
      } else if (!job.settled.contains(id)) {
        notReached[id.first].push_back(id.second);
        ++notReachedCount;
      }
    }
  }
  const auto daysText = [](const std::vector<DayNumber>& days, const std::string& what) {
    std::string text = days.size() == 1 ? "day" : "days";
    for (std::size_t i = 0; i < days.size(); ++i) {
      text += (i == 0 ? " " : ", ") + dayText(days[i]);
    }
    return text + " " + what;
  };
  std::set<std::string> streams;
  for (const auto& [stream, days] : failed) {
    streams.insert(stream);
  }
  for (const auto& [stream, days] : notReached) {
    streams.insert(stream);
  }
  for (const std::string& stream : streams) {
    std::string text;
    if (failed.contains(stream)) {
      text = daysText(failed[stream], "could not be written");
    }
    if (notReached.contains(stream)) {
      text += (text.empty() ? "" : "; ") + daysText(notReached[stream], "not reached");
    }
    job.reporter.say(stream, text + ": not in the archive", true);
  }
  const std::int64_t complete = job.written.load() + job.unchanged.load();
  std::cout << "stopped: " << complete << (complete == 1 ? " day file" : " day files")
            << " complete under " << fileNameText(job.options.root) << " (" << job.written.load()
            << " written, " << job.unchanged.load() << " unchanged), " << job.failed.size()
            << " could not be written, " << notReachedCount << " not reached\n";
}

}  // namespace zarn::sdtool
