#include "sdfile/record_blocks.h"

#include <memory>

#include "sdfile/sample_kernels.h"

namespace zarn {
namespace {

// The block buffer of one reading: obtained once, released by whoever leaves last.
class BlockBuffer {
 public:
  BlockBuffer() : obtained_(platform::obtainMemory(block_layout::kObtainedBytes)) {
    void* start = obtained_;
    std::size_t room = obtained_ == nullptr ? 0 : block_layout::kObtainedBytes;
    // Cannot fail: kAlignment - 1 bytes of room were added for it.
    block_ = static_cast<std::uint8_t*>(
        std::align(block_layout::kAlignment, block_layout::kBytes, start, room));
  }
  ~BlockBuffer() {
    if (obtained_ != nullptr) {
      platform::releaseMemory(obtained_);
    }
  }
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;

  bool obtained() const { return block_ != nullptr; }
  std::uint8_t* raw() const { return block_ + block_layout::kRawOffset; }
  float* floats() const { return reinterpret_cast<float*>(block_); }

 private:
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
  sink.receive(sink.receiver, buffer.floats(), arrived);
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

BlockReadingResult readRecordBlocks(platform::InputFile& file, std::int32_t recordCount,
                                    const std::array<float, zarn_head::kChannels>& factors,
                                    const BlockSink& sink) {
  const BlockBuffer buffer;
  if (!buffer.obtained()) {
    return {BlockReading::noMemory, 0};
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
    return {BlockReading::readFailed, delivered};
  }
  for (std::int32_t block = 0; block < fullBlocks; ++block) {
    if (!next(kBlockRecords)) {
      return {BlockReading::readFailed, delivered};
    }
  }
  return {BlockReading::complete, delivered};
}

}  // namespace zarn
