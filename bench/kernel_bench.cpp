// The sample stage's conversion over one resident block of 2000 records, by every kernel
// this processor runs, beside memcpy of the same 30000 bytes and one sampleValue call per
// sample, in one run; then each kernel as the plug-in runs it, in place after a copy of the
// raw bytes into the block. Bytes processed are the raw bytes, items the records.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sdfile/record_blocks.h"
#include "sdfile/sample_kernels.h"
#include "sdfile/zarn02_head.h"

namespace zarn::bench {
namespace {

struct Block {
  std::vector<std::uint8_t> raw = std::vector<std::uint8_t>(kRawBlockBytes);
  std::vector<float> samples = std::vector<float>(kSampleBlockFloats);
  ZARN02_HEAD sdHeader;
  float factors[zarn_head::kChannels] = {};

  Block() {
    std::mt19937 random(7);
    for (std::uint8_t& byte : raw) {
      byte = static_cast<std::uint8_t>(random());
    }
    const float scales[zarn_head::kChannels] = {1.0f, 0.5f, 2.0e-3f, 1.0e-6f, 3.0f};
    for (std::int32_t channel = 1; channel <= zarn_head::kChannels; ++channel) {
      std::uint32_t bits;
      std::memcpy(&bits, &scales[channel - 1], sizeof bits);
      for (int i = 0; i < 4; ++i) {
        sdHeader.bytes[zarn_head::channelFloatOffset(zarn_head::kChannelScale, channel) + i] =
            static_cast<std::uint8_t>(bits >> (8 * i));
      }
      factors[channel - 1] = sampleFactor(scales[channel - 1]);
    }
  }
};

void countBlock(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kRawBlockBytes);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBlockRecords);
}

void copyRawBytes(benchmark::State& state) {
  Block block;
  std::vector<std::uint8_t> copy(kRawBlockBytes);
  for (auto _ : state) {
    std::memcpy(copy.data(), block.raw.data(), kRawBlockBytes);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  countBlock(state);
}

void convertBySampleValue(benchmark::State& state) {
  Block block;
  for (auto _ : state) {
    for (std::int32_t record = 0; record < kBlockRecords; ++record) {
      for (std::int32_t channel = 0; channel < zarn_head::kChannels; ++channel) {
        const std::size_t at = zarn_head::kRecordBytes * record + zarn_head::kSampleBytes * channel;
        block.samples[zarn_head::kChannels * record + channel] = block.sdHeader.sampleValue(
            std::span<const std::uint8_t, 3>{block.raw.data() + at, 3}, channel + 1);
      }
    }
    benchmark::DoNotOptimize(block.samples.data());
    benchmark::ClobberMemory();
  }
  countBlock(state);
}

void convertByKernel(benchmark::State& state, ConvertKernel kernel) {
  Block block;
  for (auto _ : state) {
    kernel(block.raw.data(), kBlockRecords, block.factors, block.samples.data());
    benchmark::DoNotOptimize(block.samples.data());
    benchmark::ClobberMemory();
  }
  countBlock(state);
}

// As the plug-in converts: the raw bytes copied into the tail of a 64-byte aligned block
// (where the read puts them), then converted in place. Beside memcpy_raw_block this shows
// what the conversion adds to a read from the page cache.
void copyThenConvertInPlace(benchmark::State& state, ConvertKernel kernel) {
  Block block;
  auto* const memory = static_cast<std::uint8_t*>(std::aligned_alloc(
      block_layout::kAlignment, (block_layout::kBytes + block_layout::kAlignment - 1) /
                                    block_layout::kAlignment * block_layout::kAlignment));
  std::uint8_t* const raw = memory + block_layout::kRawOffset;
  auto* const floats = reinterpret_cast<float*>(memory);
  for (auto _ : state) {
    std::memcpy(raw, block.raw.data(), kRawBlockBytes);
    kernel(raw, kBlockRecords, block.factors, floats);
    benchmark::DoNotOptimize(floats);
    benchmark::ClobberMemory();
  }
  std::free(memory);
  countBlock(state);
}

void registerAll() {
  benchmark::RegisterBenchmark("memcpy_raw_block", copyRawBytes);
  benchmark::RegisterBenchmark("convert/sample_value_per_sample", convertBySampleValue);
  for (const NamedConvertKernel& kernel : convertKernels()) {
    if (runsHere(kernel)) {
      benchmark::RegisterBenchmark(("convert/" + std::string{kernel.name}).c_str(), convertByKernel,
                                   kernel.convert);
      benchmark::RegisterBenchmark(("memcpy_then_in_place/" + std::string{kernel.name}).c_str(),
                                   copyThenConvertInPlace, kernel.convert);
    }
  }
  const ConvertKernel selected = selectedConvertKernel();
  for (const NamedConvertKernel& kernel : convertKernels()) {
    if (kernel.convert == selected) {
      benchmark::AddCustomContext("selected_kernel", std::string{kernel.name});
    }
  }
}

}  // namespace
}  // namespace zarn::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zarn::bench::registerAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
