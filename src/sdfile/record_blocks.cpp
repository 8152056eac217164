#include "sdfile/record_blocks.h"

#include <memory>

#include "sdfile/sample_kernels.h"

namespace zarn {
namespace {

// The block buffer of one reading: obtained once, released by whoever leaves last.
class BlockBuffer {
 public:
  explicit BlockBuffer(RawRecords raw)
      : kept_(raw == RawRecords::kept), obtained_(platform::obtainMemory(obtainedBytes())) {
    void* start = obtained_;
    std::size_t room = obtained_ == nullptr ? 0 : obtainedBytes();
    // Cannot fail: kAlignment - 1 bytes of room were added for it.
    block_ =
        static_cast<std::uint8_t*>(std::align(block_layout::kAlignment, usedBytes(), start, room));
  }
  ~BlockBuffer() {
    if (obtained_ != nullptr) {
      platform::releaseMemory(obtained_);
    }
  }
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;

  bool obtained() const { return block_ != nullptr; }
  std::uint8_t* raw() const {
    return block_ + (kept_ ? block_layout::kKeptRawOffset : block_layout::kRawOffset);
  }
  float* floats() const { return reinterpret_cast<float*>(block_); }
  // The records as stored once converted: only when they were converted beside them.
  const std::uint8_t* rawAfterConversion() const { return kept_ ? raw() : nullptr; }

 private:
  std::size_t usedBytes() const { return kept_ ? block_layout::kKeptBytes : block_layout::kBytes; }
  std::size_t obtainedBytes() const {
    return kept_ ? block_layout::kKeptObtainedBytes : block_layout::kObtainedBytes;
  }

  bool kept_;
  void* obtained_;
  std::uint8_t* block_ = nullptr;
};

// Reads, converts and hands on one block of `records` records (1..2000) and returns how many
// went to the sink: all of them, or, when the read comes back short because the file
// shrank, the whole records it brought (none when the read failed).
std::int32_t readBlock(platform::InputFile& file, std::int32_t records, const float* factors,
                       ConvertKernel convert, const BlockBuffer& buffer, const BlockSink& sink) {
  const auto bytes = static_cast<std::size_t>(records) * zarn_head::kRecordBytes;
  const std::int64_t got = platform::readInput(file, {buffer.raw(), bytes});
  // A read brings at most the 30000 bytes asked for, so the count fits.
  const std::int32_t arrived =
      got <= 0 ? 0 : static_cast<std::int32_t>(got / zarn_head::kRecordBytes);
  if (arrived == 0) {
    return 0;
  }
  convert(buffer.raw(), arrived, factors, buffer.floats());
  sink.receive(sink.receiver, buffer.floats(), buffer.rawAfterConversion(), arrived);
  return arrived;
}

}  // namespace

std::array<float, zarn_head::kChannels> channelFactors(const ZARN02_HEAD& sdHeader) {
  std::array<float, zarn_head::kChannels> factors{};
  for (std::int32_t channel = 1; channel <= zarn_head::kChannels; ++channel) {
    factors[channel - 1] = sampleFactor(sdHeader.channelScale(channel));
  }
  return factors;
}

DeliveryResult readRecordBlocks(platform::InputFile& file, std::int32_t recordCount,
                                const std::array<float, zarn_head::kChannels>& factors,
                                RawRecords raw, const BlockSink& sink) {
  const BlockBuffer buffer(raw);
  if (!buffer.obtained()) {
    return {Delivery::noMemory, 0};
  }
  const ConvertKernel convert = selectedConvertKernel();
  const std::int32_t fullBlocks = recordCount / kBlockRecords;
  const std::int32_t shortBlock = recordCount - fullBlocks * kBlockRecords;
  std::int32_t delivered = 0;
  // Hands on the next block; false when it did not arrive whole.
  const auto next = [&](std::int32_t records) {
    const std::int32_t arrived = readBlock(file, records, factors.data(), convert, buffer, sink);
    delivered += arrived;
    return arrived == records;
  };
  if (shortBlock > 0 && !next(shortBlock)) {
    return {Delivery::readFailed, delivered};
  }
  for (std::int32_t block = 0; block < fullBlocks; ++block) {
    if (!next(kBlockRecords)) {
      return {Delivery::readFailed, delivered};
    }
  }
  return {Delivery::complete, delivered};
}

}  // namespace zarn
