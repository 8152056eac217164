#include "sdfile/sample_kernels.h"

#include <array>
#include <atomic>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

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

// The extended control register 0: which register states the operating system saves.
std::uint64_t savedRegisterStates() {
  std::uint32_t low;
  std::uint32_t high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}

// The processor has the instructions, and the operating system saves the state of the
// 512-bit registers (opmask, upper halves of zmm0-15, zmm16-31) beside SSE and AVX.
bool hasAvx512Vbmi() {
  constexpr std::uint32_t kOsSavesState = 1u << 27;  // CPUID 1, ECX: OSXSAVE
  constexpr std::uint32_t kAvx512f = 1u << 16;       // CPUID 7, EBX
  constexpr std::uint32_t kAvx512bw = 1u << 30;      // CPUID 7, EBX
  constexpr std::uint32_t kAvx512vbmi = 1u << 1;     // CPUID 7, ECX
  constexpr std::uint64_t kZmmStates = 0xE6;         // XCR0: SSE, AVX, opmask, ZMM_Hi256, Hi16_ZMM
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & kOsSavesState) == 0) {
    return false;
  }
  if ((savedRegisterStates() & kZmmStates) != kZmmStates) {
    return false;
  }
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
    return false;
  }
  return (ebx & kAvx512f) != 0 && (ebx & kAvx512bw) != 0 && (ecx & kAvx512vbmi) != 0;
}

// The 512-bit kernel is not selectable: no processor at hand to prove it on runs it.
constexpr std::array kKernels{
    NamedConvertKernel{"scalar", convertRecordsScalar, always, true},
    NamedConvertKernel{"sse2", convertRecordsSse2, always, true},
    NamedConvertKernel{"ssse3", convertRecordsSsse3, hasSsse3, true},
    NamedConvertKernel{"avx2", convertRecordsAvx2, hasAvx2, true},
    NamedConvertKernel{"avx512vbmi", convertRecordsAvx512Vbmi, hasAvx512Vbmi, false},
};
#else
constexpr std::array kKernels{
    NamedConvertKernel{"scalar", convertRecordsScalar, always, true},
};
#endif

ConvertKernel fastestKernelHere() {
  ConvertKernel fastest = convertRecordsScalar;
  for (const NamedConvertKernel& kernel : kKernels) {
    if (kernel.selectable && kernel.runsHere()) {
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
