#include "sdfile/zarn02_head.h"

#include <limits>

#include "tsheader/codec.h"

namespace zarn {

void ZARN02_HEAD::correctInstrumentNumber() {
  if (instrumentNumber() <= 0) {
    putInt16(bytes, zarn_head::kInstrumentNumber, zarn_head::kDefaultInstrumentNumber);
  }
}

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

std::int32_t dataOffsetFor(std::int16_t instrumentNumber) {
  const std::int32_t number =
      instrumentNumber <= 0 ? zarn_head::kDefaultInstrumentNumber : instrumentNumber;
  return leadingDigit(number) == 1 ? zarn_head::kShiftedDataOffset : zarn_head::kDataOffset;
}

std::int32_t recordCountFor(std::int64_t fileSize, std::int32_t dataOffset) {
  // 64-bit arithmetic, truncating toward zero: a 1024-byte file with offset 1025 has 0.
  const std::int64_t records = (fileSize - dataOffset) / zarn_head::kRecordBytes;
  if (records <= 0) {
    return 0;
  }
  constexpr std::int64_t kMaxRecords = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(records < kMaxRecords ? records : kMaxRecords);
}

}  // namespace zarn
