/*
 * Turns the raw records of an open recording into scaled floats and passes them to the host block
 * by block. deliverSamples obtains both buffers, works out the channel factors and picks the
 * kernel once, then has each block read, converted and offered in turn. The buffers stay in the
 * caller's struct on every outcome, to be freed through releaseSampleBuffers.
 */
#include "sdfile/sample_stage.h"

#include "host/host_services.h"
#include "sdfile/sample_kernels.h"

namespace zarn {
namespace {

bool obtainSampleBuffers(SampleBuffers& buffers) {
  buffers.rawBlock = static_cast<std::uint8_t*>(platform::obtainMemory(kRawBlockBytes));
  buffers.sampleBlock =
      static_cast<float*>(platform::obtainMemory(kSampleBlockFloats * sizeof(float)));
  // One allocation can succeed while the other fails; the pointer obtained stays in buffers for
  // releaseSampleBuffers.
  return buffers.rawBlock != nullptr && buffers.sampleBlock != nullptr;
}

// Reads, converts and offers one block of `records` records (1..2000).
bool deliverBlock(const SampleContext& context, platform::InputFile& file, std::int32_t records,
                  const float* factors, ConvertKernel convert, SampleBuffers& buffers) {
  const auto bytes = static_cast<std::size_t>(records) * zarn_head::kRecordBytes;
  if (platform::readInput(file, {buffers.rawBlock, bytes}) != static_cast<std::int64_t>(bytes)) {
    return false;
  }
  convert(buffers.rawBlock, records, factors, buffers.sampleBlock);
  // A nonzero host result only raises the flag: the block still counts as delivered and the loop
  // goes on.
  if (callWriteBlock(context.host, buffers.sampleBlock, records) != 0) {
    context.abortRequested = -1;
  }
  return true;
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
    // The kernels yield samples times 256, which the factor cancels: scale 2 gives 7.8125, so raw
    // sample 1 becomes 256 x 7.8125 = 2000.
    factors[channel - 1] = sampleFactor(context.sdHeader.channelScale(channel));
  }
  const ConvertKernel convert = selectedConvertKernel();
  const std::int32_t fullBlocks = sampleCount / kBlockRecords;
  // The remainder goes out first: with 2000-record blocks, 4500 samples are delivered as 500,
  // 2000, 2000.
  const std::int32_t shortBlock = sampleCount - fullBlocks * kBlockRecords;
  std::int32_t delivered = 0;
  if (shortBlock > 0) {
    if (!deliverBlock(context, file, shortBlock, factors, convert, buffers)) {
      return {Delivery::readFailed, delivered};
    }
    delivered += shortBlock;
  }
  for (std::int32_t block = 0; block < fullBlocks; ++block) {
    if (!deliverBlock(context, file, kBlockRecords, factors, convert, buffers)) {
      return {Delivery::readFailed, delivered};
    }
    delivered += kBlockRecords;
  }
  return {Delivery::complete, delivered};
}

}  // namespace zarn
