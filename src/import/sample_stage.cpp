#include "import/sample_stage.h"

#include "host/host_services.h"
#include "sdfile/sample_kernels.h"

namespace zarn {
namespace {

bool obtainSampleBuffers(SampleBuffers& buffers) {
  buffers.rawBlock = static_cast<std::uint8_t*>(platform::obtainMemory(kRawBlockBytes));
  buffers.sampleBlock =
      static_cast<float*>(platform::obtainMemory(kSampleBlockFloats * sizeof(float)));
  return buffers.rawBlock != nullptr && buffers.sampleBlock != nullptr;
}

// Reads, converts and offers one block of `records` records (1..2000) and returns how many
// were offered: all of them, or, when the read comes back short because the file shrank,
// the whole records it brought (none when the read failed).
std::int32_t deliverBlock(const SampleContext& context, platform::InputFile& file,
                          std::int32_t records, const float* factors, ConvertKernel convert,
                          SampleBuffers& buffers) {
  const auto bytes = static_cast<std::size_t>(records) * zarn_head::kRecordBytes;
  const std::int64_t got = platform::readInput(file, {buffers.rawBlock, bytes});
  // A read brings at most the 30000 bytes asked for, so the count fits.
  const std::int32_t arrived =
      got <= 0 ? 0 : static_cast<std::int32_t>(got / zarn_head::kRecordBytes);
  if (arrived == 0) {
    return 0;
  }
  convert(buffers.rawBlock, arrived, factors, buffers.sampleBlock);
  if (callWriteBlock(context.host, buffers.sampleBlock, arrived) != 0) {
    context.abortRequested = -1;
  }
  return arrived;
}

}  // namespace

void releaseSampleBuffers(SampleBuffers& buffers) {
  if (buffers.rawBlock != nullptr) {
    platform::releaseMemory(buffers.rawBlock);
    buffers.rawBlock = nullptr;
  }
  if (buffers.sampleBlock != nullptr) {
    platform::releaseMemory(buffers.sampleBlock);
    buffers.sampleBlock = nullptr;
  }
}

DeliveryResult deliverSamples(const SampleContext& context, platform::InputFile& file,
                              std::int32_t sampleCount, SampleBuffers& buffers) {
  if (!obtainSampleBuffers(buffers)) {
    return {Delivery::noMemory, 0};
  }
  float factors[zarn_head::kChannels];
  for (std::int32_t channel = 1; channel <= zarn_head::kChannels; ++channel) {
    factors[channel - 1] = sampleFactor(context.sdHeader.channelScale(channel));
  }
  const ConvertKernel convert = selectedConvertKernel();
  const std::int32_t fullBlocks = sampleCount / kBlockRecords;
  const std::int32_t shortBlock = sampleCount - fullBlocks * kBlockRecords;
  std::int32_t delivered = 0;
  // Offers the next block; false when it did not arrive whole.
  const auto offer = [&](std::int32_t records) {
    const std::int32_t arrived = deliverBlock(context, file, records, factors, convert, buffers);
    delivered += arrived;
    return arrived == records;
  };
  if (shortBlock > 0 && !offer(shortBlock)) {
    return {Delivery::readFailed, delivered};
  }
  for (std::int32_t block = 0; block < fullBlocks; ++block) {
    if (!offer(kBlockRecords)) {
      return {Delivery::readFailed, delivered};
    }
  }
  return {Delivery::complete, delivered};
}

}  // namespace zarn
