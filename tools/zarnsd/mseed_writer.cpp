// miniSEED export: one trace per channel, cut into segments of a fixed number of sample
// times that are read and packed on all cores and written in order. A segment's records
// start from its first sample's index in the trace and their sequence numbers are set as
// they are written, so the file is the same whatever the number of threads, and memory
// stays at the segments in flight whatever the length.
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

#include "display_text.h"
#include "export.h"
#include "mseed_records.h"
#include "ordered_work.h"
#include "progress.h"
#include "tool_error.h"

namespace zarn::sdtool {
namespace {

// A segment is this many whole float32 records of each channel: float32 output is then the
// one of packing each trace in one piece, and a Steim-2 trace has one part-filled record
// where each segment ends. The file holds the segments one after another, so the number is
// part of its bytes.
constexpr std::int64_t kSegmentRecords = 128;

// Sample times read at a time: their rows stay in the cache while they are taken.
constexpr std::int32_t kGatherSamples = 4096;

struct TraceSetup {
  std::vector<StreamCodes> streams;
  float sampleRate = 0;
  MicroTime start = 0;
  SampleEncoding encoding = SampleEncoding::float32;
};

// The channels [firstChannel, endChannel) of one segment, whose worker reads the stored
// records itself, a few thousand at a time: for float32 all of them, the sample times kept
// as the stream's interleaved floats, for Steim-2 one channel; then each channel's records
// once packed, or what failed, so that a failure is reported in file order.
struct Segment {
  std::int64_t firstSample = 0;
  std::int32_t samples = 0;
  std::size_t firstChannel = 0;
  std::size_t endChannel = 0;
  std::vector<float> values;      // float32; a reused slot keeps its buffer
  std::vector<std::uint8_t> raw;  // the stored records being read
  // Each channel's records, from firstChannel on: a slot reused for another channel keeps
  // its buffers.
  std::array<std::vector<std::uint8_t>, zarn_head::kChannels> records;
  std::exception_ptr failure;
};

// Handles on the recording for the workers reading segments, opened as first needed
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

// The float32 segment's sample times as the stream's floats, into its values: `lease` reads
// them a few thousand records at a time into `raw`.
void readValues(Segment& segment, ReaderPool::Lease& lease) {
  // Not cleared first: a reused slot's buffer of the same size is simply overwritten.
  segment.values.resize(static_cast<std::size_t>(segment.samples) * zarn_head::kChannels);
  for (std::int32_t from = 0; from < segment.samples; from += kGatherSamples) {
    const std::int32_t count = std::min(kGatherSamples, segment.samples - from);
    segment.raw.resize(static_cast<std::size_t>(count) * zarn_head::kRecordBytes);
    lease.reader().readValues(segment.firstSample + from, count, segment.raw,
                              std::span<float>{segment.values}.subspan(
                                  static_cast<std::size_t>(from) * zarn_head::kChannels));
  }
}

// One channel's sample times of the segment as words, into `words`: the float's bits, or the
// stored counts, which `lease` reads here a few thousand records at a time into `raw` (a
// Steim-2 segment holds one channel, so its records are read once).
void gatherChannel(const Segment& segment, std::size_t channel, SampleEncoding encoding,
                   ReaderPool::Lease& lease, std::vector<std::uint8_t>& raw,
                   std::span<SampleWord> words) {
  if (encoding == SampleEncoding::steim2) {
    for (std::int32_t from = 0; from < segment.samples; from += kGatherSamples) {
      const std::int32_t count = std::min(kGatherSamples, segment.samples - from);
      raw.resize(static_cast<std::size_t>(count) * zarn_head::kRecordBytes);
      lease.reader().read(segment.firstSample + from, count, raw);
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

// Reads the segment's stored records from `readers` and packs its channels, each in one
// piece.
void packSegment(const TraceSetup& setup, const std::string& file, ReaderPool& readers,
                 Segment& segment) {
  ReaderPool::Lease lease(readers);
  if (setup.encoding == SampleEncoding::float32) {
    readValues(segment, lease);
  }
  // One channel's words at a time, kept by each worker for its next segment: libmseed packs
  // them where they lie.
  thread_local std::vector<SampleWord> words;
  words.resize(static_cast<std::size_t>(segment.samples));
  for (std::size_t channel = segment.firstChannel; channel < segment.endChannel; ++channel) {
    gatherChannel(segment, channel, setup.encoding, lease, segment.raw, words);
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

}  // namespace

bool hasMseedWriter() {
  return true;
}

void writeMseed(const RecordingFacts& facts, const HeaderReport& report, const MseedCodes& codes,
                int threads, OutputFile& out) {
  const TraceSetup setup = traceSetup(report, codes, facts.path);
  const auto segmentSamples = static_cast<std::int32_t>(float32RecordSamples() * kSegmentRecords);
  // Each worker reads its segment's stored records for itself: the reading and converting
  // then run on every core beside the packing, not ahead of it on one, and the thread
  // submitting the segments copies nothing. A Steim-2 worker packs one channel of a segment
  // (it packs the counts, not the floats), so that the first records are written sooner and
  // every core stays busy to the end; a float32 one packs all five from one reading.
  const std::size_t channelsASegment =
      setup.encoding == SampleEncoding::steim2 ? 1 : setup.streams.size();
  ReaderPool readers(facts);
  Progress progress(facts.recordCount);
  std::array<std::int64_t, zarn_head::kChannels> recordsWritten{};
  OrderedWork<Segment> work(
      threads > 0 ? threads : threadsOfThisMachine(),
      [&](Segment& segment) {
        // Kept for the writing, so that the first failure in the file is the one reported.
        try {
          packSegment(setup, facts.path, readers, segment);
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
      },
      // A float32 segment holds 2.6 MB of floats and as much of records: one spare beyond a
      // thread's own keeps the cores as busy and touches half the memory.
      setup.encoding == SampleEncoding::float32 ? std::optional<std::size_t>{1} : std::nullopt);
  for (std::int64_t first = 0; first < facts.recordCount; first += segmentSamples) {
    for (std::size_t channel = 0; channel < setup.streams.size(); channel += channelsASegment) {
      Segment& segment = work.next();
      segment.firstSample = first;
      segment.firstChannel = channel;
      segment.endChannel = channel + channelsASegment;
      segment.samples = static_cast<std::int32_t>(
          std::min<std::int64_t>(segmentSamples, facts.recordCount - first));
      segment.failure = nullptr;
      work.submit();
    }
  }
  work.finish();
}

}  // namespace zarn::sdtool
