// miniSEED export: one trace per channel, cut into segments of a fixed number of sample
// times that are packed on all cores and written in order. A segment's records start from
// its first sample's index in the trace and their sequence numbers are set as they are
// written, so the file is the same whatever the number of threads, and memory stays at the
// segments in flight whatever the length.
#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "common/display_text.h"
#include "common/parallel.h"
#include "common/tool_error.h"
#include "seed/mseed_records.h"
#include "zarnsd/export/export.h"
#include "zarnsd/io/progress.h"

namespace zarn::sdtool {
namespace {

// A segment is this many whole float32 records of each channel: float32 output is then the
// one of packing each trace in one piece, and a Steim-2 trace has one part-filled record
// where each segment ends.
constexpr std::int64_t kSegmentRecords = 128;

// Sample times read at a time (Steim-2): their rows stay in the cache while their counts are
// taken.
constexpr std::int32_t kGatherSamples = 4096;

struct TraceSetup {
  std::vector<StreamCodes> streams;
  float sampleRate = 0;
  MicroTime start = 0;
  SampleEncoding encoding = SampleEncoding::float32;
};

// The channels [firstChannel, endChannel) of one segment: for float32 all of them and the
// sample times as read (interleaved floats), for Steim-2 one channel and the stored records
// its worker reads itself, a few thousand at a time; then each channel's records once
// packed, or what failed, so that a failure is reported in file order.
struct Segment {
  std::int64_t firstSample = 0;
  std::int32_t samples = 0;
  std::size_t firstChannel = 0;
  std::size_t endChannel = 0;
  std::vector<float> values;
  std::vector<std::uint8_t> raw;  // the stored records being read
  // Each channel's records, from firstChannel on: a slot reused for another channel keeps
  // its buffers.
  std::array<std::vector<std::uint8_t>, zarn_head::kChannels> records;
  std::exception_ptr failure;
};

// Handles on the recording for the workers reading Steim-2 segments, opened as first needed
// and kept for the next segment; at most kMostReaders open at once, however many threads.
class ReaderPool {
 public:
  explicit ReaderPool(const RecordingFacts& facts) : facts_(facts) {}

  // One reader of the pool, while the lease lives.
  class Lease {
   public:
    explicit Lease(ReaderPool& pool) : pool_(pool), reader_(pool.take()) {}
    ~Lease() { pool_.giveBack(std::move(reader_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    StoredRecordReader& reader() { return *reader_; }

   private:
    ReaderPool& pool_;
    std::unique_ptr<StoredRecordReader> reader_;
  };

 private:
  static constexpr int kMostReaders = 64;

  std::unique_ptr<StoredRecordReader> take() {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [this] { return !idle_.empty() || opened_ < kMostReaders; });
    if (!idle_.empty()) {
      std::unique_ptr<StoredRecordReader> reader = std::move(idle_.back());
      idle_.pop_back();
      return reader;
    }
    ++opened_;
    lock.unlock();
    try {
      return std::make_unique<StoredRecordReader>(facts_);
    } catch (...) {
      giveBack(nullptr);
      throw;
    }
  }

  // Null for a reader that could not be opened: its place is free again.
  void giveBack(std::unique_ptr<StoredRecordReader> reader) {
    {
      const std::lock_guard lock(mutex_);
      if (reader) {
        idle_.push_back(std::move(reader));
      } else {
        --opened_;
      }
    }
    returned_.notify_one();
  }

  const RecordingFacts& facts_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<StoredRecordReader>> idle_;
  int opened_ = 0;
};

MicroTime startOf(const HeaderReport& report, const MseedCodes& codes, const std::string& file) {
  if (!codes.start) {
    return MicroTime{report.hostStartTime} * kMicrosecondsPerSecond;
  }
  return parseUtcTime(file, *codes.start);
}

TraceSetup traceSetup(const HeaderReport& report, const MseedCodes& codes,
                      const std::string& file) {
  const StreamCodes station = stationCodesOf(codes.streams, report);
  checkNetworkCode(file, station.network);
  checkStationCode(file, station.station);
  checkLocationCode(file, station.location);
  const ChannelCodes channels = channelCodesOf(codes.streams.channels, report);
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
  setup.encoding = codes.encoding;
  for (const std::string& channel : channels) {
    setup.streams.push_back({station.network, station.station, station.location, channel});
  }
  return setup;
}

// One channel's sample times of the segment as words, into `words`: the float's bits, or the
// stored counts, which `lease` reads here a few thousand records at a time into `raw` (a
// Steim-2 segment holds one channel, so its records are read once).
void gatherChannel(const Segment& segment, std::size_t channel, SampleEncoding encoding,
                   ReaderPool::Lease* lease, std::vector<std::uint8_t>& raw,
                   std::span<SampleWord> words) {
  if (encoding == SampleEncoding::steim2) {
    for (std::int32_t from = 0; from < segment.samples; from += kGatherSamples) {
      const std::int32_t count = std::min(kGatherSamples, segment.samples - from);
      raw.resize(static_cast<std::size_t>(count) * zarn_head::kRecordBytes);
      lease->reader().read(segment.firstSample + from, count, raw);
      storedCounts({0, count, {}, raw}, static_cast<std::int32_t>(channel),
                   words.subspan(static_cast<std::size_t>(from)));
    }
    return;
  }
  const float* values = segment.values.data() + channel;
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = std::bit_cast<SampleWord>(values[i * zarn_head::kChannels]);
  }
}

// Packs the segment's channels, each in one piece; `readers` (Steim-2) give its stored
// records.
void packSegment(const TraceSetup& setup, const std::string& file, ReaderPool* readers,
                 Segment& segment) {
  std::optional<ReaderPool::Lease> lease;
  if (readers != nullptr) {
    lease.emplace(*readers);
  }
  // One channel's words at a time, kept by each worker for its next segment: libmseed packs
  // them where they lie.
  thread_local std::vector<SampleWord> words;
  words.resize(static_cast<std::size_t>(segment.samples));
  for (std::size_t channel = segment.firstChannel; channel < segment.endChannel; ++channel) {
    gatherChannel(segment, channel, setup.encoding, lease ? &*lease : nullptr, segment.raw, words);
    std::vector<std::uint8_t>& records = segment.records[channel - segment.firstChannel];
    records.clear();
    // Room for a float32 segment's records from the start: a slot's buffer then does not
    // grow (copied at each step) through its first segments.
    records.reserve(static_cast<std::size_t>((kSegmentRecords + 1) * kMseedRecordLength));
    StreamPacker packer(file, setup.streams[channel], setup.sampleRate, setup.encoding,
                        [&records](std::span<const std::uint8_t> record) {
                          records.insert(records.end(), record.begin(), record.end());
                        });
    packer.startTrace(setup.start, segment.firstSample);
    packer.append(words);
    packer.finish();
  }
}

// Copies the floats of the sample times [from, from + count) of `block` into the segment.
void takeSampleTimes(const SampleBlock& block, std::int32_t from, std::int32_t count,
                     Segment& segment) {
  const auto values = block.values.subspan(static_cast<std::size_t>(from) * zarn_head::kChannels,
                                           static_cast<std::size_t>(count) * zarn_head::kChannels);
  segment.values.insert(segment.values.end(), values.begin(), values.end());
  segment.samples += count;
}

}  // namespace

void checkMseedStart(const std::string& text) {
  try {
    parseUtcTime("", text);
  } catch (const ToolError& error) {
    throw UsageError(std::string("--start: ") + error.what());
  }
}

bool hasMseedWriter() {
  return true;
}

void writeMseed(const RecordingFacts& facts, const HeaderReport& report, const MseedCodes& codes,
                int threads, OutputFile& out) {
  const TraceSetup setup = traceSetup(report, codes, facts.path);
  const auto segmentSamples = static_cast<std::int32_t>(float32RecordSamples() * kSegmentRecords);
  // Steim-2 packs the stored counts, which each worker reads for itself: the reading then
  // runs on every core beside the packing, not ahead of it on one. A worker packs one
  // channel of a segment, so that the first records are written sooner and every core
  // stays busy to the end.
  const bool workersRead = setup.encoding == SampleEncoding::steim2;
  ReaderPool readers(facts);
  Progress progress(workersRead ? facts.recordCount : 0);  // float32's comes with the stream
  std::array<std::int64_t, zarn_head::kChannels> recordsWritten{};
  OrderedWork<Segment> work(
      threads > 0 ? threads : threadsOfThisMachine(),
      [&](Segment& segment) {
        // Kept for the writing, so that the first failure in the file is the one reported.
        try {
          packSegment(setup, facts.path, workersRead ? &readers : nullptr, segment);
        } catch (...) {
          segment.failure = std::current_exception();
        }
      },
      [&](Segment& segment) {
        if (segment.failure) {
          std::rethrow_exception(segment.failure);
        }
        for (std::size_t channel = segment.firstChannel; channel < segment.endChannel; ++channel) {
          std::vector<std::uint8_t>& records = segment.records[channel - segment.firstChannel];
          recordsWritten[channel] = numberRecords(records, recordsWritten[channel]);
          out.write(records);
        }
        if (segment.endChannel == setup.streams.size()) {
          progress.advanceTo(segment.firstSample + segment.samples);
        }
      });
  const auto startSegment = [&](std::int64_t firstSample, std::size_t firstChannel,
                                std::size_t endChannel) -> Segment& {
    Segment& segment = work.next();
    segment.firstSample = firstSample;
    segment.firstChannel = firstChannel;
    segment.endChannel = endChannel;
    segment.samples = 0;
    segment.values.clear();
    segment.failure = nullptr;
    return segment;
  };
  if (workersRead) {
    for (std::int64_t first = 0; first < facts.recordCount; first += segmentSamples) {
      for (std::size_t channel = 0; channel < setup.streams.size(); ++channel) {
        startSegment(first, channel, channel + 1).samples = static_cast<std::int32_t>(
            std::min<std::int64_t>(segmentSamples, facts.recordCount - first));
        work.submit();
      }
    }
    work.finish();
    return;
  }
  Segment* segment = nullptr;
  std::int64_t nextSample = 0;
  streamWithProgress(facts, [&](const SampleBlock& block) {
    for (std::int32_t taken = 0; taken < block.records;) {
      if (segment == nullptr) {
        segment = &startSegment(nextSample, 0, setup.streams.size());
      }
      const std::int32_t count = std::min(block.records - taken, segmentSamples - segment->samples);
      takeSampleTimes(block, taken, count, *segment);
      taken += count;
      nextSample += count;
      if (segment->samples == segmentSamples) {
        work.submit();
        segment = nullptr;
      }
    }
  });
  if (segment != nullptr) {
    work.submit();
  }
  work.finish();
}

}  // namespace zarn::sdtool
