// miniSEED export: one trace per channel. Channels are packed side by side on their own
// threads, a batch of blocks at a time while the next batch is read, and each batch's records
// are written channel by channel, so that memory stays at two batches whatever the length.
#include <array>
#include <bit>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "display_text.h"
#include "export.h"
#include "mseed_records.h"
#include "tool_error.h"

namespace zarn::sdtool {
namespace {

using Packers = std::vector<std::unique_ptr<StreamPacker>>;

// Records of the sample times of this many blocks are packed at a time.
constexpr std::size_t kBatchBlocks = 128;

// One channel's share of a batch: its samples in, its packed records out.
struct ChannelBatch {
  std::vector<SampleWord> words;
  std::vector<std::uint8_t> records;
  std::exception_ptr failure;
};
// The sample times of a batch as read, interleaved (and as stored, for counts), and each
// channel's share.
struct Batch {
  std::vector<float> values;
  std::vector<std::uint8_t> raw;
  std::int32_t records = 0;
  std::vector<ChannelBatch> channels;
};
// Where each channel's packer puts its records: the batch being packed.
using RecordTargets = std::vector<std::vector<std::uint8_t>*>;

MicroTime startOf(const HeaderReport& report, const MseedCodes& codes, const std::string& file) {
  if (!codes.start) {
    return MicroTime{report.hostStartTime} * kMicrosecondsPerSecond;
  }
  return parseUtcTime(file, *codes.start);
}

Packers preparePackers(const HeaderReport& report, const MseedCodes& codes, const std::string& file,
                       RecordTargets& targets) {
  const std::string station = codes.station.value_or(defaultStationCode(report));
  checkNetworkCode(file, codes.network);
  checkStationCode(file, station);
  checkLocationCode(file, codes.location);
  const ChannelCodes channels = codes.channels.value_or(defaultChannelCodes(report));
  for (const std::string& channel : channels) {
    checkChannelCode(file, channel);
  }
  const MicroTime start = startOf(report, codes, file);
  const std::string unusable = unusableTrace(report.sampleRate, start, report.recordCount);
  if (!unusable.empty()) {
    throw ToolError(file, unusable + ": no miniSEED record can carry it");
  }
  const SampleEncoding encoding =
      codes.encoding == MseedEncoding::float32 ? SampleEncoding::float32 : SampleEncoding::steim2;
  Packers packers;
  for (const std::string& channel : channels) {
    packers.push_back(std::make_unique<StreamPacker>(
        file, StreamCodes{codes.network, station, codes.location, channel}, report.sampleRate,
        encoding, [&targets, channel = packers.size()](std::span<const std::uint8_t> record) {
          targets[channel]->insert(targets[channel]->end(), record.begin(), record.end());
        }));
    packers.back()->startTrace(start);
  }
  return packers;
}

void appendBlock(const SampleBlock& block, MseedEncoding encoding, Batch& batch) {
  if (encoding == MseedEncoding::steim2) {
    batch.raw.insert(batch.raw.end(), block.raw.begin(), block.raw.end());
  } else {
    batch.values.insert(batch.values.end(), block.values.begin(), block.values.end());
  }
  batch.records += block.records;
}

// One channel's samples of the batch as words: the float's bits or the stored count.
void gatherChannel(const Batch& batch, std::int32_t channel, MseedEncoding encoding,
                   std::vector<SampleWord>& words) {
  words.resize(static_cast<std::size_t>(batch.records));
  if (encoding == MseedEncoding::steim2) {
    const SampleBlock stored{0, batch.records, {}, batch.raw};
    for (std::int32_t i = 0; i < batch.records; ++i) {
      words[static_cast<std::size_t>(i)] = storedCount(stored, i, channel);
    }
    return;
  }
  const float* values = batch.values.data() + channel;
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = std::bit_cast<SampleWord>(values[i * zarn_head::kChannels]);
  }
}

// Batches filled by the reading thread and packed, one channel a thread, while the next
// one fills.
class BatchPipeline {
 public:
  BatchPipeline(const HeaderReport& report, const MseedCodes& codes, const std::string& file,
                OutputFile& out)
      : encoding_(codes.encoding),
        targets_(zarn_head::kChannels),
        packers_(preparePackers(report, codes, file, targets_)),
        out_(out) {
    for (Batch& batch : batches_) {
      batch.channels.resize(zarn_head::kChannels);
    }
  }

  Batch& filling() { return batches_[filling_]; }

  // Waits for the batch being packed, starts packing the filled one and writes the earlier
  // one's records meanwhile.
  void launch(bool last) {
    const std::optional<std::size_t> packed = joinPacking();
    Batch& batch = batches_[filling_];
    for (std::size_t channel = 0; channel < packers_.size(); ++channel) {
      targets_[channel] = &batch.channels[channel].records;
      workers_.emplace_back([this, &packer = *packers_[channel], &batch, channel, last] {
        ChannelBatch& share = batch.channels[channel];
        try {
          gatherChannel(batch, static_cast<std::int32_t>(channel), encoding_, share.words);
          packer.append(share.words);
          if (last) {
            packer.finish();
          }
        } catch (...) {
          share.failure = std::current_exception();
        }
      });
    }
    packing_ = filling_;
    filling_ ^= 1;
    if (packed) {
      write(batches_[*packed]);
    }
  }

  void finish() {
    launch(true);
    if (const std::optional<std::size_t> packed = joinPacking()) {
      write(batches_[*packed]);
    }
  }

 private:
  // The batch that was being packed, once its workers are done; throws what one of them
  // threw.
  std::optional<std::size_t> joinPacking() {
    workers_.clear();  // joins
    const std::optional<std::size_t> packed = packing_;
    packing_.reset();
    if (packed) {
      for (ChannelBatch& share : batches_[*packed].channels) {
        if (share.failure) {
          std::rethrow_exception(share.failure);
        }
      }
    }
    return packed;
  }

  void write(Batch& batch) {
    for (ChannelBatch& share : batch.channels) {
      out_.write(share.records);
      share.records.clear();
    }
    batch.values.clear();
    batch.raw.clear();
    batch.records = 0;
  }

  MseedEncoding encoding_;
  std::array<Batch, 2> batches_;
  RecordTargets targets_;
  Packers packers_;
  OutputFile& out_;
  std::size_t filling_ = 0;
  std::optional<std::size_t> packing_;
  std::vector<std::jthread> workers_;  // last: joined before what they use goes
};

}  // namespace

bool hasMseedWriter() {
  return true;
}

void writeMseed(const RecordingFacts& facts, const HeaderReport& report, const MseedCodes& codes,
                OutputFile& out) {
  BatchPipeline pipeline(report, codes, facts.path, out);
  std::size_t blocks = 0;
  streamWithProgress(facts, [&](const SampleBlock& block) {
    appendBlock(block, codes.encoding, pipeline.filling());
    if (++blocks % kBatchBlocks == 0) {
      pipeline.launch(false);
    }
  });
  pipeline.finish();
}

}  // namespace zarn::sdtool
