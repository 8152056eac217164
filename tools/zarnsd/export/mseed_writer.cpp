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
// records itself, a few thousand at a time: for float32 all of them, for Steim-2 one; then
// each channel's records once packed, or what failed, so that a failure is reported in file
// order.
struct Segment {
  std::int64_t firstSample = 0;
  std::int32_t samples = 0;
  std::size_t firstChannel = 0;
  std::size_t endChannel = 0;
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

TraceSetup traceSetup(const HeaderReport& report, const StreamFacts& streams,
                      const MseedCodes& codes, const std::string& file) {
  const StreamCodes station = stationCodesOf(codes.streams, streams);
  checkNetworkCode(file, station.network);
  checkStationCode(file, station.station);
  checkLocationCode(file, station.location);
  const ChannelCodes channels = channelCodesOf(codes.streams.channels, streams);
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

// A packer handing the records of `channel` to the segment's records of that channel, which
// start empty with room for a float32 segment's records (a slot's buffer then does not grow,
// copied at each step, through its first segments).
void startPacker(const TraceSetup& setup, const std::string& file, Segment& segment,
                 std::size_t channel, std::optional<StreamPacker>& packer) {
  std::vector<std::uint8_t>& records = segment.records[channel - segment.firstChannel];
  records.clear();
  records.reserve(static_cast<std::size_t>((kSegmentRecords + 1) * kMseedRecordLength));
  packer.emplace(file, setup.streams[channel], setup.sampleRate, setup.encoding,
                 [&records](std::span<const std::uint8_t> record) {
                   records.insert(records.end(), record.begin(), record.end());
                 });
  packer->startTrace(setup.start, segment.firstSample);
}

// Packs every channel of a float32 segment at once: `lease` reads the records a few
// thousand at a time, converted as the stream converts them, and each piece's floats go to
// their channels' packers while they are in the cache, so a worker holds no more than a
// piece. Float32 records hold a fixed number of samples, so they are the same however the
// samples arrive.
void packFloat32Segment(const TraceSetup& setup, const std::string& file, ReaderPool::Lease& lease,
                        Segment& segment) {
  std::array<std::optional<StreamPacker>, zarn_head::kChannels> packers;
  const std::span<std::optional<StreamPacker>> channels =
      std::span{packers}.first(segment.endChannel - segment.firstChannel);
  for (std::size_t channel = 0; channel < channels.size(); ++channel) {
    startPacker(setup, file, segment, segment.firstChannel + channel, channels[channel]);
  }
  thread_local std::vector<float> values;
  thread_local std::vector<SampleWord> words;
  values.resize(static_cast<std::size_t>(kGatherSamples) * zarn_head::kChannels);
  words.resize(static_cast<std::size_t>(kGatherSamples));
  for (std::int32_t from = 0; from < segment.samples; from += kGatherSamples) {
    const std::int32_t count = std::min(kGatherSamples, segment.samples - from);
    segment.raw.resize(static_cast<std::size_t>(count) * zarn_head::kRecordBytes);
    lease.reader().readValues(segment.firstSample + from, count, segment.raw, values);
    for (std::size_t channel = 0; channel < channels.size(); ++channel) {
      const float* value = values.data() + segment.firstChannel + channel;
      for (std::int32_t time = 0; time < count; ++time) {
        words[static_cast<std::size_t>(time)] = std::bit_cast<SampleWord>(*value);
        value += zarn_head::kChannels;
      }
      channels[channel]->append(std::span{words}.first(static_cast<std::size_t>(count)));
    }
  }
  for (std::optional<StreamPacker>& packer : channels) {
    packer->finish();
  }
}

// Packs the one channel of a Steim-2 segment in one piece: `lease` reads its stored counts
// for the whole segment a few thousand records at a time (so its records are read once)
// into words the worker keeps for its next segment, which the packer packs where they lie.
void packSteim2Segment(const TraceSetup& setup, const std::string& file, ReaderPool::Lease& lease,
                       Segment& segment) {
  thread_local std::vector<SampleWord> words;
  words.resize(static_cast<std::size_t>(segment.samples));
  for (std::int32_t from = 0; from < segment.samples; from += kGatherSamples) {
    const std::int32_t count = std::min(kGatherSamples, segment.samples - from);
    segment.raw.resize(static_cast<std::size_t>(count) * zarn_head::kRecordBytes);
    lease.reader().read(segment.firstSample + from, count, segment.raw);
    storedCounts({0, count, {}, segment.raw}, static_cast<std::int32_t>(segment.firstChannel),
                 std::span{words}.subspan(static_cast<std::size_t>(from)));
  }
  std::optional<StreamPacker> packer;
  startPacker(setup, file, segment, segment.firstChannel, packer);
  packer->append(words);
  packer->finish();
}

// Reads the segment's stored records from `readers` and packs its channels.
void packSegment(const TraceSetup& setup, const std::string& file, ReaderPool& readers,
                 Segment& segment) {
  ReaderPool::Lease lease(readers);
  if (setup.encoding == SampleEncoding::float32) {
    packFloat32Segment(setup, file, lease, segment);
  } else {
    packSteim2Segment(setup, file, lease, segment);
  }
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
  const TraceSetup setup = traceSetup(report, streamFacts(facts), codes, facts.path);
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
