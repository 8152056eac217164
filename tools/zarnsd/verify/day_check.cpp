#include "zarnsd/verify/day_check.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <optional>
#include <span>

#include "card/sd_recording.h"
#include "common/continuity.h"
#include "common/tool_error.h"
#include "seed/mseed_records.h"
#include "seed/sds_layout.h"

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

}  // namespace

void SampleSpan::add(const SampleSpan& other) {
  if (other.samples == 0) {
    return;
  }
  first = samples == 0 ? other.first : std::min(first, other.first);
  last = samples == 0 ? other.last : std::max(last, other.last);
  samples += other.samples;
}

DayCheck checkDay(const DayUnit& unit, const CardInventory& inventory, const std::string& root) {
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

std::int64_t heldBytesOf(const DayUnit& unit) {
  std::int64_t samples = 0;
  for (const Slice& slice : unit.slices) {
    samples += slice.to - slice.from;
  }
  return samples * zarn_head::kChannels * static_cast<std::int64_t>(sizeof(SampleWord));
}

}  // namespace zarn::sdtool
