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
#include "zarnsd/archive/day_file_writer.h"
#include "zarnsd/archive/stored_samples_check.h"
#include "zarnsd/io/output_file.h"
#include "zarnsd/io/progress.h"
#include "zarnsd/stream_options.h"

namespace zarn::sdtool {
namespace {

namespace fs = std::filesystem;

std::string streamId(const StreamCodes& codes) {
  return codes.network + "." + codes.station + "." + codes.location + "." + codes.channel;
}

std::string dayText(DayNumber day) {
  return utcText(dayStart(day)).substr(0, 10);
}

void settle(const DayFileId& id, Job& job) {
  const std::lock_guard lock(job.outcomeMutex);
  job.settled.insert(id);
}

// A stored trace that continues a catalogued one keeps that trace's sample grid: its
// records' starts count from the trace's first sample, not from its own first record's
// rounded time. It is placed so only where the grid gives that time exactly.
TraceSpan onCataloguedGrid(const StoredTrace& stored, std::int64_t samples,
                           const StreamCodes& codes, const Job& job) {
  TraceSpan span{stored.start, stored.sampleRate, samples, stored.start, 0};
  const std::optional<catalogue::NanoTime> time = nanoTimeOf(stored.start);
  if (!time) {
    return span;
  }
  const auto place =
      catalogue::placeOnTrace(job.catalogue, streamIdOf(codes), stored.sampleRate, *time);
  if (!place || place->index == 0) {
    return span;
  }
  // Floor division: a first sample before 1970 stays on its microsecond.
  const catalogue::NanoTime first = place->trace.first;
  const MicroTime origin = first / 1000 - (first % 1000 < 0 ? 1 : 0);
  if (sampleTime(origin, place->index, stored.sampleRate) == stored.start) {
    span.origin = origin;
    span.firstSample = place->index;
  }
  return span;
}

// A trace of the day file at `path` that the archive can merge into: of this day, this
// stream and the run's encoding; throws ToolError saying why not.
void checkStoredTrace(const fs::path& path, const StoredTrace& head, std::int64_t samples,
                      const StreamCodes& codes, DayNumber day, const Job& job) {
  const MicroTime last = sampleTime(head.start, samples - 1, head.sampleRate);
  if (head.start < dayStart(day) || last >= dayStart(day + 1)) {
    throw ToolError(path.string(), "holds samples of another day, from " + utcText(head.start) +
                                       ": left as it is, nothing merged into it");
  }
  if (head.codes.network != codes.network || head.codes.station != codes.station ||
      head.codes.location != codes.location || head.codes.channel != codes.channel) {
    throw ToolError(path.string(), "holds records of another stream: left as it is");
  }
  if (head.encoding != job.options.encoding) {
    throw ToolError(path.string(), "holds " + encodingName(head.encoding) + " samples, not " +
                                       encodingName(job.options.encoding) + ": left as it is");
  }
}

bool dayFileExists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// Where the traces of the day file lie, read a record at a time; none when there is no file.
std::vector<TraceSpan> storedSpans(const fs::path& path, const StreamCodes& codes, DayNumber day,
                                   const Job& job) {
  if (!dayFileExists(path)) {
    return {};
  }
  std::vector<TraceSpan> spans;
  for (const auto& [head, samples] : readStoredTraceHeads(path.string())) {
    checkStoredTrace(path, head, samples, codes, day, job);
    spans.push_back(onCataloguedGrid(head, samples, codes, job));
  }
  return spans;
}

// The day file's traces with their samples, for a day merged in memory.
std::vector<DayTrace> storedTraces(const fs::path& path, const StreamCodes& codes, DayNumber day,
                                   const Job& job) {
  if (!dayFileExists(path)) {
    return {};
  }
  std::vector<DayTrace> traces;
  for (StoredTrace& stored : readStoredTraces(path.string())) {
    const auto samples = static_cast<std::int64_t>(stored.samples.size());
    checkStoredTrace(path, stored, samples, codes, day, job);
    const TraceSpan span = onCataloguedGrid(stored, samples, codes, job);
    traces.push_back(
        {span.start, span.sampleRate, std::move(stored.samples), span.origin, span.firstSample});
  }
  return traces;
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

// How a day file is worked on: written as the card is read where the card only adds traces
// after the archive's; checked as the card is read where the card's traces lie within the
// archive's (a day brought again), and merged only if a sample differs; otherwise the card's
// samples are held and merged with the archive's once read.
enum class DayFileWay { appends, compares, merges };

// One channel code's day file of the day being worked on.
struct DayFileWork {
  StreamCodes codes;
  fs::path path;
  bool refused = false;             // said; nothing of the card archived in it
  std::vector<TraceSpan> stored;    // the archive's traces, on their catalogued grids
  std::vector<TraceSpan> incoming;  // the card's, a slice each
  DayFileWay way = DayFileWay::merges;
  std::unique_ptr<DayFileWriter> writer;  // appends
  std::vector<ArchivePlace> places;       // compares: where each slice lies in the file
  std::unique_ptr<StoredSamplesCheck> check;
  std::size_t slicesBegun = 0;
  ArchivePlace at = 0;             // compares: the place of the card's next sample
  std::vector<DayTrace> gathered;  // merges: the card's samples
};

using DayWork = std::map<std::string, DayFileWork>;

DayFileId idOf(const DayFileWork& file, DayNumber day) {
  return {streamId(file.codes), day};
}

// The day files a day of the plan makes: one per channel code its runs give, each with the
// card's traces in it.
DayWork dayWorkOf(const DayUnit& unit, const Job& job) {
  DayWork work;
  for (const Slice& slice : unit.slices) {
    const Run& run = *slice.run;
    for (const std::string& channel : run.streams.channels) {
      if (channel == kLeftOutChannel) {
        continue;
      }
      DayFileWork& file = work[channel];
      if (file.path.empty()) {
        file.codes = {unit.key.network, unit.key.station, unit.key.location, channel};
        file.path = sdsDayFile(job.options.root, file.codes, unit.key.day);
      }
      file.incoming.push_back({sampleTime(run.start, slice.from, run.sampleRate), run.sampleRate,
                               slice.to - slice.from, run.start, slice.from});
    }
  }
  return work;
}

std::set<DayFileId> dayFilesOf(const DayUnit& unit, const Job& job) {
  std::set<DayFileId> files;
  for (const auto& [channel, file] : dayWorkOf(unit, job)) {
    files.insert(idOf(file, unit.key.day));
  }
  return files;
}

// A day file that cannot be written (a full disk) stops the run: the others would fail the
// same way, and the re-run finds every day file as it was or complete.
void markUnwritable(const DayFileUnwritable& failure, const DayFileId& id, Job& job) {
  job.reporter.say(failure.error.file(), failure.error.what(), true);
  job.stop.store(true);
  const std::lock_guard lock(job.outcomeMutex);
  job.failed.insert(id);
}

[[noreturn]] void stopForUnwritable(const DayFileUnwritable& failure, const DayFileId& id,
                                    Job& job) {
  markUnwritable(failure, id, job);
  throw Stopped{};
}

// What stands at each day file's path: where its traces lie and whether the card only adds
// to them. A day file that cannot be merged into is said and refused.
void readStoredSpans(const DayUnit& unit, DayWork& work, Job& job, bool& whole) {
  for (auto& [channel, file] : work) {
    try {
      // The archive is locked: a temporary beside the day file is a killed run's.
      removeStaleTemporaries(file.path);
      file.stored = storedSpans(file.path, file.codes, unit.key.day, job);
      file.way = DayFileWay::merges;
      if (mergeOnlyAppends(file.stored, file.incoming)) {
        file.way = DayFileWay::appends;
      } else if (auto places = placesInArchive(file.stored, file.incoming)) {
        file.way = DayFileWay::compares;
        file.places = std::move(*places);
      }
    } catch (const ToolError& error) {
      job.reporter.say(error.file(), error.what(), true);
      file.refused = true;
      whole = false;
      settle(idOf(file, unit.key.day), job);
    }
  }
}

// Opens the day files written as the card is read, each with the archive's traces first, and
// those the card is checked against.
void openDayFiles(const DayUnit& unit, DayWork& work, Job& job, bool& whole) {
  const auto goingOn = [&job] { job.checkGoingOn(); };
  for (auto& [channel, file] : work) {
    if (file.refused || file.way == DayFileWay::merges) {
      continue;
    }
    try {
      if (file.way == DayFileWay::compares) {
        file.check = std::make_unique<StoredSamplesCheck>(file.path);
        continue;
      }
      file.writer =
          std::make_unique<DayFileWriter>(file.path, file.codes, job.options.encoding, goingOn);
      if (file.stored.empty()) {
        continue;
      }
      std::size_t next = 0;
      streamStoredTraces(
          file.path.string(),
          {[&](const StoredTrace&) { file.writer->begin(file.stored.at(next++)); },
           [&](std::span<const SampleWord> samples) { file.writer->append(samples); }});
    } catch (const DayFileUnwritable& failure) {
      stopForUnwritable(failure, idOf(file, unit.key.day), job);
    } catch (const ToolError& error) {
      job.reporter.say(error.file(), error.what(), true);
      file.writer.reset();
      file.refused = true;
      whole = false;
      settle(idOf(file, unit.key.day), job);
    }
  }
}

// A recording's samples read for a day: the first day to read it takes its digest on the way,
// so that the run's record need not read it again.
void readPart(const RecordingFacts& facts, std::size_t recording, const BlockSink& sink, Job& job) {
  if (!job.takesDigest(recording)) {
    streamSamples(facts, sink);
    return;
  }
  ContentDigest digest;
  streamSamples(facts, sink, digest);
  const std::uint64_t value = digest.finish();
  const std::lock_guard lock(job.digestMutex);
  job.digests[recording] = value;
}

// The card's samples of the day handed to each day file as they are read: packed into the
// appended files, compared with the checked ones, held for the merged ones. Throws ToolError when a
// recording cannot be read.
void readCard(const DayUnit& unit, DayWork& work, Job& job) {
  const bool counts = job.options.encoding == SampleEncoding::steim2;
  std::vector<SampleWord> chunk;
  for (std::size_t s = 0; s < unit.slices.size(); ++s) {
    const Slice& slice = unit.slices[s];
    const Run& run = *slice.run;
    std::array<DayFileWork*, zarn_head::kChannels> into{};
    for (std::size_t c = 0; c < into.size(); ++c) {
      const auto found = work.find(run.streams.channels[c]);
      if (found == work.end() || found->second.refused) {
        continue;  // left out, or not worked on in this pass
      }
      DayFileWork& file = found->second;
      into[c] = &file;
      const TraceSpan span{sampleTime(run.start, slice.from, run.sampleRate), run.sampleRate,
                           slice.to - slice.from, run.start, slice.from};
      if (file.way == DayFileWay::appends) {
        file.writer->begin(span);
      } else if (file.way == DayFileWay::compares) {
        file.at = file.places.at(file.slicesBegun++);
      } else {
        file.gathered.push_back({span.start,
                                 span.sampleRate,
                                 {},
                                 span.origin,
                                 span.firstSample,
                                 static_cast<std::int64_t>(s)});
        file.gathered.back().samples.reserve(static_cast<std::size_t>(span.samples));
      }
    }
    for (const RunPart& part : run.parts) {
      const std::int64_t from = std::max(slice.from, part.offset) - part.offset;
      const std::int64_t to = std::min(slice.to, part.offset + part.records) - part.offset;
      if (to <= from) {
        continue;
      }
      const auto takeBlock = [&](const SampleBlock& block) {
        job.checkGoingOn();
        const std::int64_t first = std::max(from, block.firstRecord);
        const std::int64_t end = std::min(to, block.firstRecord + block.records);
        if (end <= first) {
          return;
        }
        if (job.progress != nullptr) {
          job.progress->advanceBy(end - first);
        }
        const auto skip = static_cast<std::size_t>(first - block.firstRecord);
        const auto count = static_cast<std::size_t>(end - first);
        // The block's records of the day.
        const SampleBlock ofDay{
            first, static_cast<std::int32_t>(count),
            block.values.subspan(skip * zarn_head::kChannels, count * zarn_head::kChannels),
            block.raw.subspan(skip * zarn_head::kRecordBytes, count * zarn_head::kRecordBytes)};
        for (std::size_t c = 0; c < into.size(); ++c) {
          if (into[c] == nullptr) {
            continue;  // left out
          }
          const auto channel = static_cast<std::int32_t>(c);
          chunk.resize(count);
          if (counts) {
            storedCounts(ofDay, channel, chunk);
          } else {
            valueBits(ofDay, channel, chunk);
          }
          DayFileWork& file = *into[c];
          if (file.way == DayFileWay::appends) {
            file.writer->append(chunk);
          } else if (file.way == DayFileWay::compares) {
            file.check->compare(file.at, chunk);
            file.at += static_cast<ArchivePlace>(chunk.size());
          } else {
            file.gathered.back().samples.insert(file.gathered.back().samples.end(), chunk.begin(),
                                                chunk.end());
          }
        }
      };
      readPart(job.inventory.recordings[part.recording].facts, part.recording, takeBlock, job);
    }
  }
}

// The card's samples of the day; when a recording cannot be read, said and kept, none of the
// day's files is changed.
bool readCardOrSay(const DayUnit& unit, DayWork& work, Job& job) {
  try {
    readCard(unit, work, job);
    return true;
  } catch (const ToolError& error) {
    job.reporter.say(error.file(),
                     std::string(error.what()) + ": its samples of " + dayText(unit.key.day) +
                         " are not archived",
                     true);
    for (const DayFileId& id : dayFilesOf(unit, job)) {
      settle(id, job);
    }
    const std::lock_guard lock(job.unreadMutex);
    job.unread.insert(error.file());
    return false;
  }
}

// A day's outcome, known once the last of its day files handed on is in place: whole when
// every one of them is as the run means it.
struct DayOutcome {
  std::size_t index = 0;
  std::atomic<bool> whole{true};
  std::atomic<int> open{1};  // the worker's own hold, and one a day file handed on
};

void closeOutcome(DayOutcome& outcome, Job& job) {
  if (--outcome.open == 0 && outcome.whole.load()) {
    const std::lock_guard lock(job.doneMutex);
    job.completeDays.insert(outcome.index);
  }
}

// The temporaries a day's files hold from their opening until each is in place.
class OutputSlots {
 public:
  OutputSlots(WorkBudget& budget, std::int64_t wanted)
      : budget_(budget), held_(budget.take(wanted)) {}
  ~OutputSlots() { budget_.give(held_); }
  OutputSlots(const OutputSlots&) = delete;
  OutputSlots& operator=(const OutputSlots&) = delete;

  // One slot, for a day file's commit to give back once the file is in place.
  std::int64_t passOn() {
    const std::int64_t one = held_ > 0 ? 1 : 0;
    held_ -= one;
    return one;
  }

 private:
  WorkBudget& budget_;
  std::int64_t held_;
};

struct DayContext {
  const DayUnit& unit;
  std::shared_ptr<DayOutcome> outcome;
  OutputSlots& slots;
};

// Hands a finished day file on to be put in place while the worker goes on: the wait for the
// disk overlaps the next day's work. After a stop it is dropped, not reached.
void handCommit(std::unique_ptr<DayFileWriter> writer, const DayFileWork& file, DayContext& day,
                Job& job) {
  ++day.outcome->open;
  const std::shared_ptr<DayFileWriter> finished(std::move(writer));
  const DayFileId id = idOf(file, day.unit.key.day);
  const std::int64_t slot = day.slots.passOn();
  job.commits->hand(
      [finished, id, slot, outcome = day.outcome, codes = file.codes, path = file.path, &job] {
        struct GiveBack {
          WorkBudget& slots;
          std::int64_t slot;
          ~GiveBack() { slots.give(slot); }
        } giveBack{job.outputSlots, slot};
        if (job.stop.load() || job.interrupts.interrupted()) {
          outcome->whole = false;
          closeOutcome(*outcome, job);
          return;
        }
        try {
          finished->commit();
          if (auto record = writtenDayFile(job.options.root, path, codes, finished->traces())) {
            const std::lock_guard lock(job.doneMutex);
            job.dayFiles.push_back(std::move(*record));
          }
          ++job.written;
          settle(id, job);
        } catch (const DayFileUnwritable& failure) {
          markUnwritable(failure, id, job);
          outcome->whole = false;
        }
        closeOutcome(*outcome, job);
      });
}

void mergeHeld(DayFileWork& file, DayContext& day, Job& job) {
  MergedDay merged = mergeDay(storedTraces(file.path, file.codes, day.unit.key.day, job),
                              std::move(file.gathered), job.options.replace);
  reportConflicts(file.path, merged, job);
  for (const DayConflict& conflict : merged.conflicts) {
    noteConflicted(day.unit, conflict, job);
  }
  if (!merged.changed) {
    ++job.unchanged;
    settle(idOf(file, day.unit.key.day), job);
    return;
  }
  std::unique_ptr<DayFileWriter> writer;
  try {
    writer = writeDayTraces(file.path, file.codes, job.options.encoding, merged.traces,
                            [&job] { job.checkGoingOn(); });
  } catch (const DayFileUnwritable& failure) {
    stopForUnwritable(failure, idOf(file, day.unit.key.day), job);
  }
  handCommit(std::move(writer), file, day, job);
}

// A checked day file whose samples all are the card's is unchanged; one that differs is merged
// in memory, the card read again for it.
void finishChecked(DayFileWork& file, DayContext& day, DayWork& merged, Job& job) {
  if (!file.check->differs()) {
    ++job.unchanged;
    settle(idOf(file, day.unit.key.day), job);
    return;
  }
  DayFileWork& again = merged[file.codes.channel];
  again.codes = file.codes;
  again.path = file.path;
  again.stored = std::move(file.stored);
  again.incoming = std::move(file.incoming);
}

// Hands on each day file the card reached: the appended ones as written, the checked ones
// that need no change as they are, the others merged with the archive's now. Checked ones that
// differ are left in `again`, to be merged.
void finishDayFiles(DayWork& work, DayContext& day, DayWork& again, Job& job) {
  for (auto& [channel, file] : work) {
    if (file.refused) {
      continue;
    }
    try {
      if (file.way == DayFileWay::compares) {
        finishChecked(file, day, again, job);
      } else if (file.way == DayFileWay::appends) {
        try {
          file.writer->finish();
        } catch (const DayFileUnwritable& failure) {
          stopForUnwritable(failure, idOf(file, day.unit.key.day), job);
        }
        handCommit(std::move(file.writer), file, day, job);
      } else {
        mergeHeld(file, day, job);
      }
    } catch (const ToolError& error) {
      job.reporter.say(error.file(), error.what(), true);
      day.outcome->whole = false;
      settle(idOf(file, day.unit.key.day), job);
    }
  }
}

// Bytes a merged day holds at once: the card's samples, the archive's, and the merge's copy.
std::int64_t mergeBytesOf(const DayWork& work) {
  std::int64_t samples = 0;
  for (const auto& [channel, file] : work) {
    if (file.refused || file.way != DayFileWay::merges) {
      continue;
    }
    for (const TraceSpan& span : file.incoming) {
      samples += 2 * span.samples;
    }
    for (const TraceSpan& span : file.stored) {
      samples += span.samples;
    }
  }
  return samples * static_cast<std::int64_t>(sizeof(SampleWord));
}

// Day files that may be written: a checked one is written only when merged after all.
std::int64_t outputsOf(const DayWork& work) {
  std::int64_t outputs = 0;
  for (const auto& [channel, file] : work) {
    outputs += file.refused || file.way == DayFileWay::compares ? 0 : 1;
  }
  return outputs;
}

// One pass over the card for the day files of `work`: memory first, then their temporaries,
// taken by every worker in that order. Returns false when a recording could not be read.
bool workOnDay(const DayUnit& unit, const std::shared_ptr<DayOutcome>& outcome, DayWork& work,
               DayWork& again, Job& job, bool& whole) {
  const BudgetShare memory(job.mergeMemory, mergeBytesOf(work));
  OutputSlots slots(job.outputSlots, outputsOf(work));
  // Files not handed on are dropped (their temporaries removed) before their slots go back.
  struct DropUnhanded {
    DayWork& work;
    ~DropUnhanded() { work.clear(); }
  } dropUnhanded{work};
  DayContext day{unit, outcome, slots};
  openDayFiles(day.unit, work, job, whole);
  if (!readCardOrSay(day.unit, work, job)) {
    return false;
  }
  finishDayFiles(work, day, again, job);
  return true;
}

void archiveDay(const DayUnit& unit, std::size_t index, Job& job) {
  const auto outcome = std::make_shared<DayOutcome>();
  outcome->index = index;
  bool whole = true;
  // The day is complete only when every file handed on is in place: the worker's own hold
  // on the outcome is let go last, whatever ends the day's work.
  struct Close {
    DayOutcome& outcome;
    Job& job;
    bool& whole;
    ~Close() {
      outcome.whole = outcome.whole.load() && whole;
      closeOutcome(outcome, job);
    }
  } close{*outcome, job, whole};
  DayWork work = dayWorkOf(unit, job);
  readStoredSpans(unit, work, job, whole);
  // Day files to merge in memory: those the card does not only add to or bring again, and
  // those brought again that differ somewhere.
  DayWork merged;
  for (auto file = work.begin(); file != work.end();) {
    if (!file->second.refused && file->second.way == DayFileWay::merges) {
      merged.insert(work.extract(file++));
    } else {
      ++file;
    }
  }
  if (!work.empty() && !workOnDay(unit, outcome, work, merged, job, whole)) {
    whole = false;
    return;
  }
  // One day file a pass, the card read anew for each: what a merge holds is one channel's.
  while (!merged.empty()) {
    DayWork one;
    one.insert(merged.extract(merged.begin()));
    DayWork none;
    if (!workOnDay(unit, outcome, one, none, job, whole)) {
      whole = false;
      return;
    }
  }
}

constexpr std::size_t kFlushersPerWorker = 4;
constexpr std::size_t kMostFlushers = 64;

// Samples of each channel the day's slices hold.
std::int64_t samplesOf(const DayUnit& unit) {
  std::int64_t samples = 0;
  for (const Slice& slice : unit.slices) {
    samples += slice.to - slice.from;
  }
  return samples;
}

}  // namespace

// Days are worked on on every core, each day file written as the card is read where the card
// only adds to it, merged in memory within the budget otherwise; a stop (interruption, or a failure
// no day file explains) leaves the days not yet begun.
void runWorkers(const std::vector<DayUnit>& units, Job& job) {
  std::int64_t samples = 0;
  for (const DayUnit& unit : units) {
    samples += samplesOf(unit);
  }
  // Half for reading the card's samples, as they are read; half for the day's files, as
  // each day is done.
  Progress progress(2 * samples);
  job.progress = &progress;
  const unsigned workers = job.options.threads == 0 ? static_cast<unsigned>(threadsOfThisMachine())
                                                    : job.options.threads;
  // A worker's finished day files are put in place beside its next day's work. Putting a file
  // in place waits on the disk's round trips, not on a core: a day's several files are
  // flushed at once, as several workers' would be.
  const std::size_t flushers = std::min<std::size_t>(kFlushersPerWorker * workers, kMostFlushers);
  HandedWork commits(static_cast<unsigned>(flushers), 2 * flushers);
  job.commits = &commits;
  forEachIndexInParallel(units.size(), job.options.threads, [&](std::size_t i) {
    if (job.stop.load() || job.interrupts.interrupted()) {
      return;
    }
    try {
      archiveDay(units[i], i, job);
    } catch (const Stopped&) {
      return;
    } catch (const std::exception& error) {
      job.reporter.say("", error.what(), true);
      job.stop.store(true);
      return;
    }
    progress.advanceBy(samplesOf(units[i]));
  });
  commits.finish();
  job.commits = nullptr;
  job.progress = nullptr;
}

void reportStoppedRun(const std::vector<DayUnit>& units, Job& job) {
  const std::lock_guard lock(job.outcomeMutex);
  std::map<std::string, std::vector<DayNumber>> failed;
  std::map<std::string, std::vector<DayNumber>> notReached;
  std::int64_t notReachedCount = 0;
  for (const DayUnit& unit : units) {
    for (const DayFileId& id : dayFilesOf(unit, job)) {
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
