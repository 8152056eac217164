#include "zarnsd/verify/day_check.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>

#include "card/sd_recording.h"
#include "common/continuity.h"
#include "common/tool_error.h"
#include "seed/day_merge.h"
#include "seed/mseed_records.h"
#include "seed/sds_layout.h"
#include "zarnsd/archive/stored_samples_check.h"

namespace zarn::sdtool {
namespace {

namespace fs = std::filesystem;

// Card records read at once: a few MB of stored bytes and floats.
constexpr std::int32_t kChunkRecords = 1 << 16;

// A stored trace's samples on a run's grid: run samples [from, to) are the trace's samples
// [from - offset, to - offset).
struct Coverage {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t offset = 0;
  const StoredTrace* trace = nullptr;
};

std::string streamName(const StreamCodes& codes) {
  return codes.network + "." + codes.station + "." + codes.location + "." + codes.channel;
}

// The run index of the trace's first sample when it lies on the run's grid (within half a
// sample), at the run's rate. Only a trace that begins within a day of the slice can hold
// its samples (a day file holds its day): others are passed over, so that the index stays
// far inside the integers.
std::optional<std::int64_t> gridIndexIn(const Slice& slice, const StoredTrace& trace) {
  const Run& run = *slice.run;
  if (static_cast<float>(trace.sampleRate) != run.sampleRate || trace.samples.empty()) {
    return std::nullopt;
  }
  const MicroTime sliceStart = sampleTime(run.start, slice.from, run.sampleRate);
  if (trace.start < sliceStart - kMicrosecondsPerDay ||
      trace.start > sliceStart + kMicrosecondsPerDay) {
    return std::nullopt;
  }
  const double offset = static_cast<double>(trace.start - run.start) * run.sampleRate /
                        static_cast<double>(kMicrosecondsPerSecond);
  const auto index = static_cast<std::int64_t>(std::llround(offset));
  const MicroTime onGrid = sampleTime(run.start, index, run.sampleRate);
  if (jointOf(stepOfMicroseconds(trace.start - onGrid), halfSamplePeriod(run.sampleRate)) !=
      Joint::continues) {
    return std::nullopt;
  }
  return index;
}

std::vector<Coverage> coveragesOf(const std::vector<StoredTrace>& traces, const Slice& slice) {
  std::vector<Coverage> coverages;
  for (const StoredTrace& trace : traces) {
    const std::optional<std::int64_t> first = gridIndexIn(slice, trace);
    if (!first) {
      continue;
    }
    const std::int64_t from = std::max(*first, slice.from);
    const std::int64_t to =
        std::min(*first + static_cast<std::int64_t>(trace.samples.size()), slice.to);
    if (to > from) {
      coverages.push_back({from, to, *first, &trace});
    }
  }
  return coverages;
}

// The day file's traces of the stream; none when it is absent or does not read, said in
// `check`.
std::vector<StoredTrace> heldTraces(const fs::path& path, const StreamCodes& codes,
                                    DayCheck& check) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(path, error))) {
    return {};
  }
  std::vector<StoredTrace> traces;
  try {
    traces = readStoredTraces(path.string());
  } catch (const ToolError& failure) {
    check.dayFiles.push_back({failure.file(), failure.what()});
    return {};
  }
  std::erase_if(traces, [&](const StoredTrace& trace) { return trace.codes != codes; });
  return traces;
}

enum class Found : std::uint8_t { missing, different, present };

void addSpan(SampleSpan& span, MicroTime from, MicroTime to, std::int64_t samples) {
  span.add({samples, from, to});
}

// What `found` says of run samples [first, first + found.size()) into the stream's findings.
void collect(std::span<const Found> found, std::int64_t first, const Run& run,
             StreamFindings& findings) {
  std::size_t i = 0;
  while (i < found.size()) {
    std::size_t end = i + 1;
    while (end < found.size() && found[end] == found[i]) {
      ++end;
    }
    if (found[i] != Found::present) {
      const MicroTime from =
          sampleTime(run.start, first + static_cast<std::int64_t>(i), run.sampleRate);
      const MicroTime to =
          sampleTime(run.start, first + static_cast<std::int64_t>(end) - 1, run.sampleRate);
      addSpan(found[i] == Found::missing ? findings.missing : findings.different, from, to,
              static_cast<std::int64_t>(end - i));
    }
    i = end;
  }
}

struct ChunkSamples {
  std::int64_t firstRun = 0;  // the run index of the chunk's first record
  std::int32_t records = 0;
  std::vector<std::uint8_t> raw;
  std::vector<float> values;
  std::vector<std::int32_t> counts;
  std::vector<Found> found;
};

// Looks up channel `c` of the chunk's records in the coverages.
void lookUp(ChunkSamples& chunk, std::int32_t c, const std::vector<Coverage>& coverages) {
  const std::int64_t begin = chunk.firstRun;
  const std::int64_t end = begin + chunk.records;
  chunk.found.assign(static_cast<std::size_t>(chunk.records), Found::missing);
  bool countsRead = false;
  for (const Coverage& coverage : coverages) {
    const std::int64_t from = std::max(coverage.from, begin);
    const std::int64_t to = std::min(coverage.to, end);
    if (to <= from) {
      continue;
    }
    const bool counts = coverage.trace->encoding == SampleEncoding::steim2;
    if (counts && !countsRead) {
      const SampleBlock block{0, chunk.records, chunk.values, chunk.raw};
      chunk.counts.resize(static_cast<std::size_t>(chunk.records));
      storedCounts(block, c, chunk.counts);
      countsRead = true;
    }
    const std::vector<SampleWord>& held = coverage.trace->samples;
    for (std::int64_t k = from; k < to; ++k) {
      const auto i = static_cast<std::size_t>(k - begin);
      const SampleWord card =
          counts ? chunk.counts[i]
                 : std::bit_cast<SampleWord>(
                       chunk.values[i * zarn_head::kChannels + static_cast<std::size_t>(c)]);
      Found& found = chunk.found[i];
      if (held[static_cast<std::size_t>(k - coverage.offset)] == card) {
        found = Found::present;
      } else if (found == Found::missing) {
        found = Found::different;
      }
    }
  }
}

struct SliceStreams {
  std::array<std::vector<Coverage>, zarn_head::kChannels> coverages;
  std::array<std::string, zarn_head::kChannels> names;  // empty: left out
};

void checkPart(const Slice& slice, const RunPart& part, const CardInventory& inventory,
               const SliceStreams& streams, DayCheck& check) {
  const Run& run = *slice.run;
  const std::int64_t from = std::max(slice.from, part.offset) - part.offset;
  const std::int64_t to = std::min(slice.to, part.offset + part.records) - part.offset;
  if (to <= from) {
    return;
  }
  const RecordingFacts& facts = inventory.recordings[part.recording].facts;
  ChunkSamples chunk;
  try {
    StoredRecordReader reader(facts);
    for (std::int64_t first = from; first < to; first += kChunkRecords) {
      chunk.records = static_cast<std::int32_t>(std::min<std::int64_t>(kChunkRecords, to - first));
      chunk.firstRun = part.offset + first;
      chunk.raw.resize(static_cast<std::size_t>(chunk.records) * zarn_head::kRecordBytes);
      chunk.values.resize(static_cast<std::size_t>(chunk.records) * zarn_head::kChannels);
      reader.readValues(first, chunk.records, chunk.raw, chunk.values);
      for (std::int32_t c = 0; c < zarn_head::kChannels; ++c) {
        const auto channel = static_cast<std::size_t>(c);
        if (streams.names[channel].empty()) {
          continue;
        }
        lookUp(chunk, c, streams.coverages[channel]);
        collect(chunk.found, chunk.firstRun, run,
                check.findings[part.recording][streams.names[channel]]);
      }
    }
  } catch (const ToolError& error) {
    check.unread.push_back({part.recording, error.what()});
  }
}

// One stream of the day as the quick check reads it.
struct StreamAsRead {
  std::vector<TraceSpan> incoming;  // the card's, a slice each
  std::vector<ArchivePlace> places;
  std::unique_ptr<StoredSamplesCheck> check;
  SampleEncoding encoding = SampleEncoding::float32;
  std::size_t slicesBegun = 0;
  ArchivePlace at = 0;
};

// Where the day file's traces lie and in which encoding, when it holds only its stream's
// traces in one encoding, laid out so that the card's lie within them; otherwise none.
bool placeInDayFile(const fs::path& path, const StreamCodes& codes, StreamAsRead& stream) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(path, error))) {
    return false;
  }
  std::vector<TraceSpan> stored;
  bool alike = true;
  std::optional<SampleEncoding> encoding;
  for (const auto& [head, samples] : readStoredTraceHeads(path.string())) {
    alike = alike && head.codes == codes && (!encoding || *encoding == head.encoding);
    encoding = head.encoding;
    stored.push_back({head.start, head.sampleRate, samples, head.start, 0});
  }
  auto places = placesInArchive(stored, stream.incoming);
  if (!alike || !encoding || !places) {
    return false;
  }
  stream.places = std::move(*places);
  stream.encoding = *encoding;
  stream.check = std::make_unique<StoredSamplesCheck>(path);
  return true;
}

// The card's samples of one recording's part of a slice, compared with the day files'.
void compareAsRead(const Slice& slice, const RunPart& part, const CardInventory& inventory,
                   std::array<StreamAsRead*, zarn_head::kChannels>& streams) {
  const std::int64_t from = std::max(slice.from, part.offset) - part.offset;
  const std::int64_t to = std::min(slice.to, part.offset + part.records) - part.offset;
  if (to <= from) {
    return;
  }
  ChunkSamples chunk;
  std::vector<SampleWord> words;
  StoredRecordReader reader(inventory.recordings[part.recording].facts);
  for (std::int64_t first = from; first < to; first += kChunkRecords) {
    chunk.records = static_cast<std::int32_t>(std::min<std::int64_t>(kChunkRecords, to - first));
    chunk.raw.resize(static_cast<std::size_t>(chunk.records) * zarn_head::kRecordBytes);
    chunk.values.resize(static_cast<std::size_t>(chunk.records) * zarn_head::kChannels);
    reader.readValues(first, chunk.records, chunk.raw, chunk.values);
    const SampleBlock block{0, chunk.records, chunk.values, chunk.raw};
    words.resize(static_cast<std::size_t>(chunk.records));
    for (std::size_t c = 0; c < streams.size(); ++c) {
      if (streams[c] == nullptr) {
        continue;
      }
      if (streams[c]->encoding == SampleEncoding::steim2) {
        storedCounts(block, static_cast<std::int32_t>(c), words);
      } else {
        valueBits(block, static_cast<std::int32_t>(c), words);
      }
      streams[c]->check->compare(streams[c]->at, words);
      streams[c]->at += static_cast<ArchivePlace>(words.size());
    }
  }
}

// The day checked as the card and the day files are read, a record at a time: when every day
// file holds its traces one after another with the card's within them (as the archive writes
// them) and every card sample is there, the day is found whole holding a few records. None
// for anything else (a sample missing or different, a day file absent or that does not read,
// a recording that cannot be read): the day is then checked whole, which says what and where.
std::optional<DayCheck> checkDayAsRead(const DayUnit& unit, const CardInventory& inventory,
                                       const std::string& root) {
  std::map<std::string, StreamAsRead> streams;  // by channel code
  for (const Slice& slice : unit.slices) {
    const Run& run = *slice.run;
    for (const std::string& channel : run.streams.channels) {
      if (channel != kLeftOutChannel) {
        streams[channel].incoming.push_back({sampleTime(run.start, slice.from, run.sampleRate),
                                             run.sampleRate, slice.to - slice.from, run.start,
                                             slice.from});
      }
    }
  }
  try {
    for (auto& [channel, stream] : streams) {
      const StreamCodes codes{unit.key.network, unit.key.station, unit.key.location, channel};
      if (!placeInDayFile(sdsDayFile(root, codes, unit.key.day), codes, stream)) {
        return std::nullopt;
      }
    }
    for (const Slice& slice : unit.slices) {
      std::array<StreamAsRead*, zarn_head::kChannels> into{};
      for (std::size_t c = 0; c < into.size(); ++c) {
        const std::string& channel = slice.run->streams.channels[c];
        if (channel != kLeftOutChannel) {
          into[c] = &streams.at(channel);
          into[c]->at = into[c]->places.at(into[c]->slicesBegun++);
        }
      }
      for (const RunPart& part : slice.run->parts) {
        compareAsRead(slice, part, inventory, into);
      }
    }
  } catch (const ToolError&) {
    return std::nullopt;
  }
  for (const auto& [channel, stream] : streams) {
    if (stream.check->differs()) {
      return std::nullopt;
    }
  }
  return DayCheck{};
}

// The bytes of day-file samples the whole check of `unit` holds at once.
std::int64_t heldBytesOf(const DayUnit& unit) {
  std::int64_t samples = 0;
  for (const Slice& slice : unit.slices) {
    samples += slice.to - slice.from;
  }
  return samples * zarn_head::kChannels * static_cast<std::int64_t>(sizeof(SampleWord));
}

}  // namespace

void SampleSpan::add(const SampleSpan& other) {
  if (other.samples == 0) {
    return;
  }
  first = samples == 0 ? other.first : std::min(first, other.first);
  last = samples == 0 ? other.last : std::max(last, other.last);
  samples += other.samples;
}

DayCheck checkDay(const DayUnit& unit, const CardInventory& inventory, const std::string& root,
                  WorkBudget& memory) {
  if (std::optional<DayCheck> whole = checkDayAsRead(unit, inventory, root)) {
    return std::move(*whole);
  }
  const BudgetShare share(memory, heldBytesOf(unit));
  DayCheck check;
  std::map<std::string, std::vector<StoredTrace>> held;  // by channel code
  for (const Slice& slice : unit.slices) {
    for (const std::string& channel : slice.run->streams.channels) {
      if (channel == kLeftOutChannel || held.contains(channel)) {
        continue;
      }
      const StreamCodes codes{unit.key.network, unit.key.station, unit.key.location, channel};
      held[channel] = heldTraces(sdsDayFile(root, codes, unit.key.day), codes, check);
    }
  }
  for (const Slice& slice : unit.slices) {
    SliceStreams streams;
    for (std::size_t c = 0; c < zarn_head::kChannels; ++c) {
      const std::string& channel = slice.run->streams.channels[c];
      if (channel == kLeftOutChannel) {
        continue;
      }
      streams.names[c] =
          streamName({unit.key.network, unit.key.station, unit.key.location, channel});
      streams.coverages[c] = coveragesOf(held[channel], slice);
    }
    for (const RunPart& part : slice.run->parts) {
      checkPart(slice, part, inventory, streams, check);
    }
  }
  // A recording read whole with nothing amiss leaves empty findings: they say nothing.
  for (auto& [recording, streams] : check.findings) {
    std::erase_if(streams, [](const auto& entry) {
      return entry.second.missing.samples == 0 && entry.second.different.samples == 0;
    });
  }
  std::erase_if(check.findings, [](const auto& entry) { return entry.second.empty(); });
  return check;
}

}  // namespace zarn::sdtool
