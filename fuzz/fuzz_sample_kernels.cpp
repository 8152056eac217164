// Fuzz target: every sample kernel this processor runs, over arbitrary factors and raw
// records of every length up to a block, apart and in place as the plug-in converts. Each
// must give the reference kernel's floats bit for bit and touch nothing outside its input
// and output: they live in heap blocks of exactly their size, so a vector load or store
// past either end is an overflow the sanitiser reports.
//
// Input: five float32 factors (20 bytes), then the raw records; a trailing partial record is
// ignored.
#include <bit>
#include <cstring>
#include <memory>

#include "oracle.h"
#include "sdfile/record_blocks.h"
#include "sdfile/sample_kernels.h"

namespace {

using namespace zarn;

constexpr std::size_t kFactorBytes = 20;
constexpr std::size_t kRecordBytes = 15;
constexpr std::size_t kMaxRecords = 2000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kFactorBytes)
    return 0;
  float factors[5];
  for (int channel = 0; channel < 5; ++channel) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
      bits |= std::uint32_t{data[4 * channel + i]} << (8 * i);
    factors[channel] = std::bit_cast<float>(bits);
  }
  const std::size_t records = std::min((size - kFactorBytes) / kRecordBytes, kMaxRecords);
  const std::size_t rawBytes = records * kRecordBytes;
  const std::size_t floats = records * 5;
  // Blocks of exactly the sizes the kernels may touch (at least one byte, so that an empty
  // block is still a distinct allocation).
  auto raw = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(rawBytes, 1));
  if (rawBytes > 0)
    std::memcpy(raw.get(), data + kFactorBytes, rawBytes);
  auto expected = std::make_unique<float[]>(std::max<std::size_t>(floats, 1));
  convertRecordsScalar(raw.get(), static_cast<std::int32_t>(records), factors, expected.get());
  // Asked once: a CPUID in a virtual machine is a trip to the hypervisor.
  static const ProcessorReport processor = processorReport();
  for (const NamedConvertKernel& kernel : convertKernels()) {
    if (!kernel.runsOn(processor))
      continue;
    auto out = std::make_unique<float[]>(std::max<std::size_t>(floats, 1));
    kernel.convert(raw.get(), static_cast<std::int32_t>(records), factors, out.get());
    zarn::fuzzing::require(
        floats == 0 || std::memcmp(out.get(), expected.get(), floats * sizeof(float)) == 0,
        "a kernel differs from the reference");
    // In place, as the plug-in converts: the raw records at the block layout's offset, the
    // floats from the block's start, the heap block ending with the last record.
    const std::size_t blockBytes = block_layout::kRawOffset + rawBytes;
    auto block = std::make_unique<std::uint8_t[]>(blockBytes);
    if (rawBytes > 0)
      std::memcpy(block.get() + block_layout::kRawOffset, data + kFactorBytes, rawBytes);
    auto* const inPlace = reinterpret_cast<float*>(block.get());
    kernel.convert(block.get() + block_layout::kRawOffset, static_cast<std::int32_t>(records),
                   factors, inPlace);
    zarn::fuzzing::require(
        floats == 0 || std::memcmp(inPlace, expected.get(), floats * sizeof(float)) == 0,
        "a kernel converting in place differs from the reference");
  }
  return 0;
}
