#include "sdfile/sample_kernels.h"

#include <array>
#include <atomic>

#include "sdfile/zarn02_head.h"

namespace zarn {
namespace {

bool always() {
  return true;
}

#if defined(__i386__) || defined(__x86_64__)
// The x86 build's baseline includes SSE2 (-msse2 on 32-bit, part of the 64-bit ISA).
bool hasSsse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}

// Also false where the operating system does not save the 256-bit registers.
bool hasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

constexpr std::array kKernels{
    NamedConvertKernel{"scalar", convertRecordsScalar, always},
    NamedConvertKernel{"sse2", convertRecordsSse2, always},
    NamedConvertKernel{"ssse3", convertRecordsSsse3, hasSsse3},
    NamedConvertKernel{"avx2", convertRecordsAvx2, hasAvx2},
};
#else
constexpr std::array kKernels{
    NamedConvertKernel{"scalar", convertRecordsScalar, always},
};
#endif

ConvertKernel fastestKernelHere() {
  ConvertKernel fastest = convertRecordsScalar;
  for (const NamedConvertKernel& kernel : kKernels) {
    if (kernel.runsHere()) {
      fastest = kernel.convert;
    }
  }
  return fastest;
}

}  // namespace

void convertRecordsScalar(const std::uint8_t* raw, std::int32_t records, const float* factors,
                          float* out) {
  // Pointers advance record by record, so no index product can overflow for any count.
  for (std::int32_t record = 0; record < records; ++record) {
    for (std::int32_t channel = 0; channel < zarn_head::kChannels; ++channel) {
      out[channel] = factors[channel] *
                     static_cast<float>(rawSampleTimes256(raw + zarn_head::kSampleBytes * channel));
    }
    raw += zarn_head::kRecordBytes;
    out += zarn_head::kChannels;
  }
}

std::span<const NamedConvertKernel> convertKernels() {
  return kKernels;
}

ConvertKernel selectedConvertKernel() {
  // Module state: the processor does not change while the plug-in is loaded. Threads that
  // meet an empty cache at once all store the same choice; unlike a function-local static
  // this needs no guard from the C++ runtime, which would pull the exception runtime into
  // the library.
  constinit static std::atomic<ConvertKernel> selected{nullptr};
  ConvertKernel kernel = selected.load(std::memory_order_relaxed);
  if (kernel == nullptr) {
    kernel = fastestKernelHere();
    selected.store(kernel, std::memory_order_relaxed);
  }
  return kernel;
}

}  // namespace zarn
