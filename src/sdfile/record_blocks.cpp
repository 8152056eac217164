#include "sdfile/record_blocks.h"

#include <memory>

#include "sdfile/sample_kernels.h"

namespace zarn {

BlockBuffer::~BlockBuffer() {
  release();
}

bool BlockBuffer::obtain(RawRecords raw) {
  const bool kept = raw == RawRecords::kept;
  if (block_ != nullptr && kept == kept_) {
    return true;
  }
  release();
  kept_ = kept;
  const std::size_t obtainedBytes =
      kept ? block_layout::kKeptObtainedBytes : block_layout::kObtainedBytes;
  const std::size_t usedBytes = kept ? block_layout::kKeptBytes : block_layout::kBytes;
  obtained_ = platform::obtainMemory(obtainedBytes);
  if (obtained_ == nullptr) {
    return false;
  }
  void* start = obtained_;
  std::size_t room = obtainedBytes;
  // Cannot fail: kAlignment - 1 bytes of room were added for it.
  block_ = static_cast<std::uint8_t*>(std::align(block_layout::kAlignment, usedBytes, start, room));
  return true;
}

std::uint8_t* BlockBuffer::raw() const {
  return block_ + (kept_ ? block_layout::kKeptRawOffset : block_layout::kRawOffset);
}

void BlockBuffer::release() {
  if (obtained_ != nullptr) {
    platform::releaseMemory(obtained_);
  }
  obtained_ = nullptr;
  block_ = nullptr;
}

namespace {

// What became of one block.
struct BlockResult {
  std::int32_t delivered = 0;  // records that went to the sink
  bool goOn = true;            // false: the sink ended the reading
};

// Reads, converts and hands on one block of `records` records (1..2000): all of them, or,
// when the read comes back short because the file shrank, the whole records it brought
// (none when the read failed).
BlockResult readBlock(platform::InputFile& file, std::int32_t records, const float* factors,
                      ConvertKernel convert, const BlockBuffer& buffer, const BlockSink& sink) {
  const auto bytes = static_cast<std::size_t>(records) * zarn_head::kRecordBytes;
  const std::int64_t got = platform::readInput(file, {buffer.raw(), bytes});
  // A read brings at most the 30000 bytes asked for, so the count fits.
  const std::int32_t arrived =
      got <= 0 ? 0 : static_cast<std::int32_t>(got / zarn_head::kRecordBytes);
  if (arrived == 0) {
    return {};
  }
  convert(buffer.raw(), arrived, factors, buffer.floats());
  const bool goOn =
      sink.receive(sink.receiver, buffer.floats(), buffer.rawAfterConversion(), arrived);
  return {arrived, goOn};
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
                                RawRecords raw, const BlockSink& sink, BlockBuffer& buffer) {
  if (!buffer.obtain(raw)) {
    return {Delivery::noMemory, 0};
  }
  const ConvertKernel convert = selectedConvertKernel();
  const std::int32_t fullBlocks = recordCount / kBlockRecords;
  const std::int32_t shortBlock = recordCount - fullBlocks * kBlockRecords;
  std::int32_t delivered = 0;
  // Hands on the next block; `complete` when it arrived whole and the sink goes on.
  const auto next = [&](std::int32_t records) {
    const BlockResult block = readBlock(file, records, factors.data(), convert, buffer, sink);
    delivered += block.delivered;
    if (block.delivered != records) {
      return Delivery::readFailed;
    }
    return block.goOn ? Delivery::complete : Delivery::stopped;
  };
  if (shortBlock > 0) {
    if (const Delivery outcome = next(shortBlock); outcome != Delivery::complete) {
      return {outcome, delivered};
    }
  }
  for (std::int32_t block = 0; block < fullBlocks; ++block) {
    if (const Delivery outcome = next(kBlockRecords); outcome != Delivery::complete) {
      return {outcome, delivered};
    }
  }
  return {Delivery::complete, delivered};
}

DeliveryResult readRecordBlocks(platform::InputFile& file, std::int32_t recordCount,
                                const std::array<float, zarn_head::kChannels>& factors,
                                RawRecords raw, const BlockSink& sink) {
  BlockBuffer buffer;
  return readRecordBlocks(file, recordCount, factors, raw, sink, buffer);
}

}  // namespace zarn
