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

struct NamedConvertKernel {
  std::string_view name;
  ConvertKernel convert;
  bool (*runsHere)();  // whether this processor and its operating system run the kernel
  // Whether selection may pick it. A kernel is chosen only once it has passed the tests on
  // a processor that runs it; until then it is built and tested wherever it can run.
  bool selectable;
};

// Every kernel of this build: the reference first, then from slowest to fastest.
std::span<const NamedConvertKernel> convertKernels();

// The fastest selectable kernel this processor runs, chosen once on first use.
ConvertKernel selectedConvertKernel();

}  // namespace zarn
