#include "sdfile/zarn02_head.h"

#include <limits>

namespace zarn {

float ZARN02_HEAD::sampleValue(std::span<const std::uint8_t, zarn_head::kSampleBytes> raw,
                               std::int32_t channel) const {
  // float(w) is exact: w has at most 24 significant bits.
  return sampleFactor(channelScale(channel)) * static_cast<float>(rawSampleTimes256(raw.data()));
}

std::int32_t leadingDigit(std::int32_t value) {
  while (value >= 10) {
    value /= 10;
  }
  return value;
}

std::int32_t dataOffsetFor(const ZARN02_HEAD& sdHeader) {
  return leadingDigit(sdHeader.instrumentNumber()) == 1 ? zarn_head::kShiftedDataOffset
                                                        : zarn_head::kDataOffset;
}

std::int32_t recordCountFor(std::int64_t fileSize, std::int32_t dataOffset) {
  // Checked first so that the subtraction below cannot overflow for any pair of arguments.
  if (dataOffset < 0 || fileSize <= dataOffset) {
    return 0;
  }
  // 64-bit arithmetic, truncating toward zero.
  const std::int64_t records = (fileSize - dataOffset) / zarn_head::kRecordBytes;
  constexpr std::int64_t kMaxRecords = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(records < kMaxRecords ? records : kMaxRecords);
}

}  // namespace zarn
