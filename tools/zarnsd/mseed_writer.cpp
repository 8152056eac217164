// miniSEED export: one trace per channel. Channels are packed side by side on their own
// threads, a batch of blocks at a time while the next batch is read, and each batch's records
// are written channel by channel, so that memory stays at two batches whatever the length.
#include <array>
#include <bit>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "export.h"
#include "mseed_records.h"
#include "tool_error.h"

namespace zarn::sdtool {
namespace {

using Packers = std::vector<std::unique_ptr<StreamPacker>>;

// Records of the sample times of this many blocks are packed at a time.
constexpr std::size_t kBatchBlocks = 32;

// One channel's share of a batch: its samples in, its packed records out.
struct ChannelBatch {
  std::vector<SampleWord> words;
  std::vector<std::uint8_t> records;
  std::exception_ptr failure;
};
using Batch = std::vector<ChannelBatch>;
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

void appendChannelWords(const SampleBlock& block, std::int32_t channel, MseedEncoding encoding,
                        std::vector<SampleWord>& words) {
  const auto records = static_cast<std::size_t>(block.records);
  const std::size_t held = words.size();
  words.resize(held + records);
  SampleWord* into = words.data() + held;
  if (encoding == MseedEncoding::steim2) {
    for (std::int32_t i = 0; i < block.records; ++i) {
      into[i] = storedCount(block, i, channel);
    }
    return;
  }
  const float* values = block.values.data() + channel;
  for (std::size_t i = 0; i < records; ++i) {
    into[i] = std::bit_cast<SampleWord>(values[i * zarn_head::kChannels]);
  }
}

// Batches filled by the reading thread and packed, one channel a thread, while the next
// one fills.
class BatchPipeline {
 public:
  BatchPipeline(const HeaderReport& report, const MseedCodes& codes, const std::string& file,
                OutputFile& out)
      : targets_(zarn_head::kChannels),
        packers_(preparePackers(report, codes, file, targets_)),
        out_(out) {
    for (Batch& batch : batches_) {
      batch.resize(zarn_head::kChannels);
    }
  }

  Batch& filling() { return batches_[filling_]; }

  // Waits for the batch being packed and writes it, then packs the filled one.
  void launch(bool last) {
    writePacked();
    Batch& batch = batches_[filling_];
    for (std::size_t channel = 0; channel < packers_.size(); ++channel) {
      targets_[channel] = &batch[channel].records;
      workers_.emplace_back([&packer = *packers_[channel], &share = batch[channel], last] {
        try {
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
  }

  void finish() {
    launch(true);
    writePacked();
  }

 private:
  void writePacked() {
    workers_.clear();  // joins
    if (packing_ < 0) {
      return;
    }
    for (ChannelBatch& share : batches_[packing_]) {
      if (share.failure) {
        std::rethrow_exception(share.failure);
      }
      out_.write(share.records);
      share.records.clear();
      share.words.clear();
    }
    packing_ = -1;
  }

  std::array<Batch, 2> batches_;
  RecordTargets targets_;
  Packers packers_;
  OutputFile& out_;
  std::size_t filling_ = 0;
  int packing_ = -1;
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
    for (std::int32_t channel = 0; channel < zarn_head::kChannels; ++channel) {
      appendChannelWords(block, channel, codes.encoding,
                         pipeline.filling()[static_cast<std::size_t>(channel)].words);
    }
    if (++blocks % kBatchBlocks == 0) {
      pipeline.launch(false);
    }
  });
  pipeline.finish();
}

}  // namespace zarn::sdtool
