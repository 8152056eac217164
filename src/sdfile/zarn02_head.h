// ZARN02_HEAD: the 1024-byte header at the start of every SD recording, held as the bytes
// read from the file. Offsets are from the start of the file; little-endian throughout.
//
//   offset  size  type          field             use
//   0       8     -                               carried only
//   8       4     float32       sampleRate        samples per second
//   12      4     int32         startTime         start of the recording
//   16      20    5 x float32   channelScale      channel ch at 16 + 4(ch-1)
//   36      24    -                               carried only
//   60      2     int16         instrumentNumber  0 or less reads as 100; leading digit 1
//                                                 moves the records to byte 1025
//   62      20    -                               carried only
//   82      1     int8          channelCount      must be 5
//   83      21    -                               carried only
//   104     30    5 x text[6]   channelName       channel ch at 104 + 6(ch-1)
//   134     98    -                               carried only
//   232     4     float32       channel4Float6
//   236     4     float32       channel5Float6
//   240     60    -                               carried only
//   300     20    5 x float32   channelFloat38    channel ch at 300 + 4(ch-1)
//   320     20    5 x float32   channelGain       channel ch at 320 + 4(ch-1)
//   340     4     -                               carried only
//   344     4     float32       latitude          signed decimal degrees
//   348     4     float32       longitude         signed decimal degrees
//   352     4     float32       elevation
//   356     292   -                               carried only
//   648     376   text          comment           ended by a zero byte
//
// Sample records follow at dataOffset: 15 bytes each, channels 1..5 as signed 24-bit
// little-endian integers.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string_view>

namespace zarn {

namespace zarn_head {
inline constexpr std::int32_t kSize = 1024;
inline constexpr std::int32_t kSampleRate = 8;
inline constexpr std::int32_t kStartTime = 12;
inline constexpr std::int32_t kChannelScale = 16;
inline constexpr std::int32_t kInstrumentNumber = 60;
inline constexpr std::int32_t kChannelCount = 82;
inline constexpr std::int32_t kChannelName = 104;
inline constexpr std::int32_t kChannelNameLength = 6;
inline constexpr std::int32_t kChannel4Float6 = 232;
inline constexpr std::int32_t kChannel5Float6 = 236;
inline constexpr std::int32_t kChannelFloat38 = 300;
inline constexpr std::int32_t kChannelGain = 320;
inline constexpr std::int32_t kLatitude = 344;
inline constexpr std::int32_t kLongitude = 348;
inline constexpr std::int32_t kElevation = 352;
inline constexpr std::int32_t kComment = 648;
inline constexpr std::int32_t kCommentLength = 376;

inline constexpr std::int32_t kChannels = 5;
inline constexpr std::int32_t kSampleBytes = 3;
inline constexpr std::int32_t kRecordBytes = kChannels * kSampleBytes;
// The value a stored instrument number of 0 or less stands for.
inline constexpr std::int16_t kDefaultInstrumentNumber = 100;
inline constexpr std::int32_t kDataOffset = 1024;
inline constexpr std::int32_t kShiftedDataOffset = 1025;
// 1000 / 256: the sample's 24 bits sit in the top of an int32, scaled by 256.
inline constexpr float kScaleFactor = 3.90625f;

// Offset of a per-channel float32 array element for channel ch (1..5).
constexpr std::int32_t channelFloatOffset(std::int32_t arrayOffset, std::int32_t channel) {
  return arrayOffset + 4 * (channel - 1);
}
}  // namespace zarn_head

// The number a stored instrument number stands for: 100 when it is 0 or less.
constexpr std::int16_t instrumentNumberOrDefault(std::int16_t stored) {
  return stored <= 0 ? zarn_head::kDefaultInstrumentNumber : stored;
}

struct ZARN02_HEAD {
  std::array<std::uint8_t, zarn_head::kSize> bytes{};

  std::uint32_t bits32(std::int32_t offset) const {
    return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
           std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
  }
  float float32(std::int32_t offset) const { return std::bit_cast<float>(bits32(offset)); }
  std::int32_t int32(std::int32_t offset) const {
    return static_cast<std::int32_t>(bits32(offset));
  }
  std::int16_t int16(std::int32_t offset) const {
    return static_cast<std::int16_t>(bytes[offset] | bytes[offset + 1] << 8);
  }

  float sampleRate() const { return float32(zarn_head::kSampleRate); }
  std::int32_t startTime() const { return int32(zarn_head::kStartTime); }
  float channelScale(std::int32_t channel) const {
    return float32(zarn_head::channelFloatOffset(zarn_head::kChannelScale, channel));
  }
  // The number the instrument stands for: a stored number of 0 or less reads as 100. Every
  // use of the number (the records' offset, the host's instrument id) goes through here.
  std::int16_t instrumentNumber() const {
    return instrumentNumberOrDefault(storedInstrumentNumber());
  }
  std::int16_t storedInstrumentNumber() const { return int16(zarn_head::kInstrumentNumber); }
  std::int8_t channelCount() const {
    return static_cast<std::int8_t>(bytes[zarn_head::kChannelCount]);
  }
  std::span<const std::uint8_t, zarn_head::kChannelNameLength> channelName(
      std::int32_t channel) const {
    return std::span<const std::uint8_t>{bytes}
        .subspan(zarn_head::kChannelName + zarn_head::kChannelNameLength * (channel - 1))
        .first<zarn_head::kChannelNameLength>();
  }
  float channelGain(std::int32_t channel) const {
    return float32(zarn_head::channelFloatOffset(zarn_head::kChannelGain, channel));
  }
  float latitude() const { return float32(zarn_head::kLatitude); }
  float longitude() const { return float32(zarn_head::kLongitude); }
  float elevation() const { return float32(zarn_head::kElevation); }
  std::span<const std::uint8_t, zarn_head::kCommentLength> comment() const {
    return std::span<const std::uint8_t>{bytes}
        .subspan(zarn_head::kComment)
        .first<zarn_head::kCommentLength>();
  }

  // The float the host receives for one channel's three raw bytes (channel 1..5).
  float sampleValue(std::span<const std::uint8_t, zarn_head::kSampleBytes> raw,
                    std::int32_t channel) const;
};

// The per-channel factor of sampleValue: channelScale x 3.90625, rounded to float32.
inline float sampleFactor(float channelScale) {
  return channelScale * zarn_head::kScaleFactor;
}

// The signed 24-bit sample, placed in the top three bytes of an int32 (s x 256).
inline std::int32_t rawSampleTimes256(const std::uint8_t* raw) {
  return static_cast<std::int32_t>(std::uint32_t{raw[0]} << 8 | std::uint32_t{raw[1]} << 16 |
                                   std::uint32_t{raw[2]} << 24);
}

// 1..9, the first decimal digit of a positive value; a value below 1 comes back unchanged.
std::int32_t leadingDigit(std::int32_t value);

// 1025 when the instrument number (as read: 0 or less stands for 100) starts with the
// digit 1, else 1024.
std::int32_t dataOffsetFor(const ZARN02_HEAD& sdHeader);

// Whole 15-byte records between dataOffset and the end of a file of fileSize bytes.
// Never negative (a file ending before dataOffset has none); a file too large for a 32-bit
// count is capped at 2^31 - 1 records.
std::int32_t recordCountFor(std::int64_t fileSize, std::int32_t dataOffset);

}  // namespace zarn
