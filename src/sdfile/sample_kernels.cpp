#include "sdfile/sample_kernels.h"

#include <array>
#include <atomic>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "sdfile/zarn02_head.h"

namespace zarn {
namespace {

bool always(const ProcessorReport&) {
  return true;
}

#if defined(__i386__) || defined(__x86_64__)
constexpr std::uint32_t kSsse3 = 1u << 9;       // leaf 1, ECX
constexpr std::uint32_t kOsxsave = 1u << 27;    // leaf 1, ECX: XGETBV reports the saved states
constexpr std::uint32_t kAvx = 1u << 28;        // leaf 1, ECX
constexpr std::uint32_t kAvx2 = 1u << 5;        // leaf 7, EBX
constexpr std::uint32_t kAvx512f = 1u << 16;    // leaf 7, EBX
constexpr std::uint32_t kAvx512bw = 1u << 30;   // leaf 7, EBX
constexpr std::uint32_t kAvx512vbmi = 1u << 1;  // leaf 7, ECX
constexpr std::uint64_t kYmmStates = 0x06;      // XCR0: SSE, upper halves of ymm
constexpr std::uint64_t kZmmStates = 0xE6;      // and opmask, upper halves of zmm0-15, zmm16-31

bool hasAll(std::uint32_t bits, std::uint32_t wanted) {
  return (bits & wanted) == wanted;
}

bool savesStates(const ProcessorReport& report, std::uint64_t states) {
  return hasAll(report.leaf1Ecx, kOsxsave) && (report.savedStates & states) == states;
}

// The x86 build's baseline includes SSE2 (-msse2 on 32-bit, part of the 64-bit ISA).
bool runsSsse3(const ProcessorReport& report) {
  return hasAll(report.leaf1Ecx, kSsse3);
}

bool runsAvx2(const ProcessorReport& report) {
  return hasAll(report.leaf1Ecx, kAvx) && hasAll(report.leaf7Ebx, kAvx2) &&
         savesStates(report, kYmmStates);
}

// Its instructions are AVX-512 F, BW and VBMI alone; the 512-bit registers' states, opmask
// and zmm, must all be saved, beside SSE and AVX.
bool runsAvx512Vbmi(const ProcessorReport& report) {
  return hasAll(report.leaf7Ebx, kAvx512f | kAvx512bw) && hasAll(report.leaf7Ecx, kAvx512vbmi) &&
         savesStates(report, kZmmStates);
}

std::uint64_t savedRegisterStates() {
  std::uint32_t low;
  std::uint32_t high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}

constexpr std::array kKernels{
    NamedConvertKernel{"scalar", convertRecordsScalar, always},
    NamedConvertKernel{"sse2", convertRecordsSse2, always},
    NamedConvertKernel{"ssse3", convertRecordsSsse3, runsSsse3},
    NamedConvertKernel{"avx2", convertRecordsAvx2, runsAvx2},
    NamedConvertKernel{"avx512vbmi", convertRecordsAvx512Vbmi, runsAvx512Vbmi},
};
#else
constexpr std::array kKernels{
    NamedConvertKernel{"scalar", convertRecordsScalar, always},
};
#endif

// Module state: the processor does not change while the plug-in is loaded, and only a bench
// replaces the choice (useConvertKernel). Threads that meet an empty cache at once all store
// the same choice; unlike a function-local static this needs no guard from the C++ runtime,
// which would pull the exception runtime into the library.
constinit std::atomic<ConvertKernel> selected{nullptr};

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

ProcessorReport processorReport() {
  ProcessorReport report;
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    report.leaf1Ecx = ecx;
  }
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
    report.leaf7Ebx = ebx;
    report.leaf7Ecx = ecx;
  }
  if (hasAll(report.leaf1Ecx, kOsxsave)) {
    report.savedStates = savedRegisterStates();
  }
#endif
  return report;
}

std::span<const NamedConvertKernel> convertKernels() {
  return kKernels;
}

bool runsHere(const NamedConvertKernel& kernel) {
  return kernel.runsOn(processorReport());
}

const NamedConvertKernel& kernelChosenFor(const ProcessorReport& report) {
  const NamedConvertKernel* fastest = &kKernels.front();
  for (const NamedConvertKernel& kernel : kKernels) {
    if (kernel.runsOn(report)) {
      fastest = &kernel;
    }
  }
  return *fastest;
}

ConvertKernel selectedConvertKernel() {
  ConvertKernel kernel = selected.load(std::memory_order_relaxed);
  if (kernel == nullptr) {
    kernel = kernelChosenFor(processorReport()).convert;
    selected.store(kernel, std::memory_order_relaxed);
  }
  return kernel;
}

bool useConvertKernel(ConvertKernel kernel) {
  const ProcessorReport report = processorReport();
  for (const NamedConvertKernel& known : kKernels) {
    if (known.convert == kernel && known.runsOn(report)) {
      selected.store(kernel, std::memory_order_relaxed);
      return true;
    }
  }
  return false;
}

}  // namespace zarn
