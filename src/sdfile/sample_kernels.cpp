#include "sdfile/sample_kernels.h"

#include "sdfile/zarn02_head.h"

namespace zarn {

void convertRecordsScalar(const std::uint8_t* raw, std::int32_t records, const float* factors,
                          float* out) {
  for (std::int32_t record = 0; record < records; ++record) {
    for (std::int32_t channel = 0; channel < zarn_head::kChannels; ++channel) {
      const std::uint8_t* sample = raw + zarn_head::kRecordBytes * record +
                                   zarn_head::kSampleBytes * channel;
      out[zarn_head::kChannels * record + channel] =
          factors[channel] * static_cast<float>(rawSampleTimes256(sample));
    }
  }
}

ConvertKernel selectedConvertKernel() { return convertRecordsScalar; }

}  // namespace zarn
