// miniSEED export: one trace per channel, cut into segments of a fixed number of sample
// times that are packed on all cores and written in order. A segment's records start from
// its first sample's index in the trace and their sequence numbers are set as they are
// written, so the file is the same whatever the number of threads, and memory stays at the
// segments in flight whatever the length.
#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <span>
#include <vector>

#include "display_text.h"
#include "export.h"
#include "mseed_records.h"
#include "ordered_work.h"
#include "tool_error.h"

namespace zarn::sdtool {
namespace {

// A segment is this many whole float32 records of each channel: float32 output is then the
// one of packing each trace in one piece, and a Steim-2 trace has one part-filled record
// where each segment ends.
constexpr std::int64_t kSegmentRecords = 128;

struct TraceSetup {
  std::vector<StreamCodes> streams;
  float sampleRate = 0;
  MicroTime start = 0;
  SampleEncoding encoding = SampleEncoding::float32;
};

// The sample times of one segment as read (interleaved floats, or the stored bytes for
// counts), and each channel's records once packed.
struct Segment {
  std::int64_t firstSample = 0;
  std::int32_t samples = 0;
  std::vector<float> values;
  std::vector<std::uint8_t> raw;
  std::vector<SampleWord> words;  // one channel's rows, while they are packed
  std::array<std::vector<std::uint8_t>, zarn_head::kChannels> records;
};

MicroTime startOf(const HeaderReport& report, const MseedCodes& codes, const std::string& file) {
  if (!codes.start) {
    return MicroTime{report.hostStartTime} * kMicrosecondsPerSecond;
  }
  return parseUtcTime(file, *codes.start);
}

TraceSetup traceSetup(const HeaderReport& report, const MseedCodes& codes,
                      const std::string& file) {
  const std::string station = codes.station.value_or(defaultStationCode(report));
  checkNetworkCode(file, codes.network);
  checkStationCode(file, station);
  checkLocationCode(file, codes.location);
  const ChannelCodes channels = codes.channels.value_or(defaultChannelCodes(report));
  for (const std::string& channel : channels) {
    checkChannelCode(file, channel);
  }
  TraceSetup setup;
  setup.start = startOf(report, codes, file);
  const std::string unusable = unusableTrace(report.sampleRate, setup.start, report.recordCount);
  if (!unusable.empty()) {
    throw ToolError(file, unusable + ": no miniSEED record can carry it");
  }
  setup.sampleRate = report.sampleRate;
  setup.encoding =
      codes.encoding == MseedEncoding::float32 ? SampleEncoding::float32 : SampleEncoding::steim2;
  for (const std::string& channel : channels) {
    setup.streams.push_back({codes.network, station, codes.location, channel});
  }
  return setup;
}

// Sample times gathered and packed at a time, each channel in turn: the segment's rows
// stay in the cache from one channel to the next.
constexpr std::int32_t kGatherSamples = 4096;

// One channel's sample times [from, from + count) of the segment as words: the float's bits
// or the stored count.
void gatherChannel(const Segment& segment, std::int32_t channel, std::int32_t from,
                   std::int32_t count, SampleEncoding encoding, std::vector<SampleWord>& words) {
  words.resize(static_cast<std::size_t>(count));
  if (encoding == SampleEncoding::steim2) {
    const auto rows = std::span<const std::uint8_t>(segment.raw)
                          .subspan(static_cast<std::size_t>(from) * zarn_head::kRecordBytes);
    storedCounts({0, count, {}, rows}, channel, words);
    return;
  }
  const float* values =
      segment.values.data() + static_cast<std::size_t>(from) * zarn_head::kChannels + channel;
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = std::bit_cast<SampleWord>(values[i * zarn_head::kChannels]);
  }
}

void packSegment(const TraceSetup& setup, const std::string& file, Segment& segment) {
  std::vector<std::unique_ptr<StreamPacker>> packers;
  for (std::size_t channel = 0; channel < setup.streams.size(); ++channel) {
    std::vector<std::uint8_t>& records = segment.records[channel];
    records.clear();
    packers.push_back(std::make_unique<StreamPacker>(
        file, setup.streams[channel], setup.sampleRate, setup.encoding,
        [&records](std::span<const std::uint8_t> record) {
          records.insert(records.end(), record.begin(), record.end());
        }));
    packers.back()->startTrace(setup.start, segment.firstSample);
  }
  for (std::int32_t from = 0; from < segment.samples; from += kGatherSamples) {
    const std::int32_t count = std::min(kGatherSamples, segment.samples - from);
    for (std::size_t channel = 0; channel < packers.size(); ++channel) {
      gatherChannel(segment, static_cast<std::int32_t>(channel), from, count, setup.encoding,
                    segment.words);
      packers[channel]->append(segment.words);
    }
  }
  for (const std::unique_ptr<StreamPacker>& packer : packers) {
    packer->finish();
  }
}

// Copies the sample times [from, from + count) of `block` into the segment.
void takeSampleTimes(const SampleBlock& block, std::int32_t from, std::int32_t count,
                     SampleEncoding encoding, Segment& segment) {
  if (encoding == SampleEncoding::steim2) {
    const auto bytes = block.raw.subspan(static_cast<std::size_t>(from) * zarn_head::kRecordBytes,
                                         static_cast<std::size_t>(count) * zarn_head::kRecordBytes);
    segment.raw.insert(segment.raw.end(), bytes.begin(), bytes.end());
  } else {
    const auto values =
        block.values.subspan(static_cast<std::size_t>(from) * zarn_head::kChannels,
                             static_cast<std::size_t>(count) * zarn_head::kChannels);
    segment.values.insert(segment.values.end(), values.begin(), values.end());
  }
  segment.samples += count;
}

}  // namespace

bool hasMseedWriter() {
  return true;
}

void writeMseed(const RecordingFacts& facts, const HeaderReport& report, const MseedCodes& codes,
                int threads, OutputFile& out) {
  const TraceSetup setup = traceSetup(report, codes, facts.path);
  const auto segmentSamples = static_cast<std::int32_t>(float32RecordSamples() * kSegmentRecords);
  std::array<std::int64_t, zarn_head::kChannels> recordsWritten{};
  OrderedWork<Segment> work(
      threads > 0 ? threads : threadsOfThisMachine(),
      [&](Segment& segment) { packSegment(setup, facts.path, segment); },
      [&](Segment& segment) {
        for (std::size_t channel = 0; channel < setup.streams.size(); ++channel) {
          std::vector<std::uint8_t>& records = segment.records[channel];
          recordsWritten[channel] = numberRecords(records, recordsWritten[channel]);
          out.write(records);
        }
      });
  Segment* segment = nullptr;
  std::int64_t nextSample = 0;
  const auto submit = [&] {
    work.submit();
    segment = nullptr;
  };
  streamWithProgress(facts, [&](const SampleBlock& block) {
    for (std::int32_t taken = 0; taken < block.records;) {
      if (segment == nullptr) {
        segment = &work.next();
        segment->firstSample = nextSample;
        segment->samples = 0;
        segment->values.clear();
        segment->raw.clear();
      }
      const std::int32_t count = std::min(block.records - taken, segmentSamples - segment->samples);
      takeSampleTimes(block, taken, count, setup.encoding, *segment);
      taken += count;
      nextSample += count;
      if (segment->samples == segmentSamples) {
        submit();
      }
    }
  });
  if (segment != nullptr) {
    submit();
  }
  work.finish();
}

}  // namespace zarn::sdtool
