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

// factors: the five per-channel factors, channel 1 first. raw holds 15 x records bytes and
// out receives 5 x records floats; nothing outside them is read or written. A count of 0
// or less converts nothing.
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
// Eight records (40 samples) a step in 256-bit registers.
void convertRecordsAvx2(const std::uint8_t* raw, std::int32_t records, const float* factors,
                        float* out);
#endif

struct NamedConvertKernel {
  std::string_view name;
  ConvertKernel convert;
  bool (*runsHere)();  // whether this processor has what the kernel needs
};

// Every kernel of this build: the reference first, then from slowest to fastest.
std::span<const NamedConvertKernel> convertKernels();

// The fastest kernel this processor runs, chosen once on first use.
ConvertKernel selectedConvertKernel();

}  // namespace zarn
