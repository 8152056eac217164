// Block conversion: raw 15-byte sample records to interleaved float32, five per record.
//
// Every kernel gives, bit for bit, ZARN02_HEAD::sampleValue for each element: the float32
// product of the channel's factor (channelScale x 3.90625, rounded to float32) and the
// sample placed in the top of an int32. The kernels assume the plug-in's floating-point
// state (round to nearest, no flush-to-zero).
#pragma once

#include <cstdint>

namespace zarn {

// factors: the five per-channel factors, channel 1 first. raw holds 15 x records bytes and
// out receives 5 x records floats.
using ConvertKernel = void (*)(const std::uint8_t* raw, std::int32_t records, const float* factors,
                               float* out);

// The reference: one sample at a time, in the order of the record.
void convertRecordsScalar(const std::uint8_t* raw, std::int32_t records, const float* factors,
                          float* out);

// The fastest kernel this processor runs, chosen once on first use.
ConvertKernel selectedConvertKernel();

}  // namespace zarn
