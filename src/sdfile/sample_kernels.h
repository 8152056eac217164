// Block conversion: raw 15-byte sample records to interleaved float32, five per record.
//
// Every kernel gives, bit for bit, ZARN02_HEAD::sampleValue for each element: the float32
// product of the channel's factor (channelScale x 3.90625, rounded to float32) and the
// sample placed in the top of an int32. The kernels assume the plug-in's floating-point
// state (round to nearest, no flush-to-zero) and leave it as they found it. The converted
// sample is never NaN, so the order of the two operands cannot change a NaN's bits.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zarn {

// A kernel converts at most this many records a step, front to back.
inline constexpr std::int32_t kMaxGroupRecords = 16;

// factors: the five per-channel factors, channel 1 first. raw holds 15 x records bytes and
// out receives 5 x records floats; nothing outside them is read or written. A count of 0
// or less converts nothing.
//
// In place: out may start `offset` bytes before raw in the same buffer when
// offset >= 5 x records + 15 x kMaxGroupRecords. Every float a step stores then lies below
// the first raw byte of the step's group, so no store reaches a byte still to be loaded,
// however a kernel orders its loads and stores within a step.
using ConvertKernel = void (*)(const std::uint8_t* raw, std::int32_t records, const float* factors,
                               float* out);

// The reference: one sample at a time, in the order of the record.
void convertRecordsScalar(const std::uint8_t* raw, std::int32_t records, const float* factors,
                          float* out);

#if defined(__i386__) || defined(__x86_64__)
// Four records (20 samples) a step in 128-bit registers, for every x86 processor the
// plug-in runs on.
void convertRecordsSse2(const std::uint8_t* raw, std::int32_t records, const float* factors,
                        float* out);
// As the SSE2 kernel, with one byte shuffle placing four samples at a time.
void convertRecordsSsse3(const std::uint8_t* raw, std::int32_t records, const float* factors,
                         float* out);
// Eight records (40 samples) a step in 256-bit registers, one load and one byte shuffle for
// every eight samples.
void convertRecordsAvx2(const std::uint8_t* raw, std::int32_t records, const float* factors,
                        float* out);
// Sixteen records (80 samples) a step in 512-bit registers, one masked load and one
// cross-lane byte permutation for every sixteen samples.
void convertRecordsAvx512Vbmi(const std::uint8_t* raw, std::int32_t records, const float* factors,
                              float* out);
#endif

// What selection reads of the processor: CPUID leaf 1 (ECX), leaf 7 sub-leaf 0 (EBX, ECX)
// and the register states the operating system saves (XCR0, from XGETBV). A leaf the
// processor does not have reads as zeros, and so do the saved states where leaf 1 does not
// report OSXSAVE: XGETBV is then not to be executed.
struct ProcessorReport {
  std::uint32_t leaf1Ecx = 0;
  std::uint32_t leaf7Ebx = 0;
  std::uint32_t leaf7Ecx = 0;
  std::uint64_t savedStates = 0;
};

// This processor's report; all zeros off x86.
ProcessorReport processorReport();

struct NamedConvertKernel {
  std::string_view name;
  ConvertKernel convert;
  // Whether a processor and operating system so reported run the kernel: its instructions
  // are there and the registers it uses are saved across task switches.
  bool (*runsOn)(const ProcessorReport& report);
};

// Every kernel of this build: the reference first, then from slowest to fastest. Each is
// selectable once it has passed the tests on a processor that runs it.
std::span<const NamedConvertKernel> convertKernels();

bool runsHere(const NamedConvertKernel& kernel);

// The fastest kernel a processor and operating system so reported run.
const NamedConvertKernel& kernelChosenFor(const ProcessorReport& report);

// The kernel chosen for this processor, once, on first use.
ConvertKernel selectedConvertKernel();

// For the benches, which measure the import with one kernel and then another in the same
// process: from now on selectedConvertKernel() returns `kernel`. Refused (false, nothing
// changed) unless it is a kernel of this build that this processor runs. The plug-in itself
// never calls it: it has no setting.
bool useConvertKernel(ConvertKernel kernel);

}  // namespace zarn
