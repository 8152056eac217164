// ChannelDescriptor: the 54-byte record that describes one channel inside the
// TimeSeriesHeader. Offsets are from the start of the record.
//
//   bytes  width  type          field
//   0-1    2      int16 truth   active         0 false, -1 true
//   2-3    2      int16         kind
//   4-5    2      int16         component
//   6-9    4      float32       hostFloat6
//   10-13  4      text          channelNumber  the channel's number, blank padded
//   14-29  16     text          name
//   30-33  4      int32         gain           packed ratio: bit 31 set, denominator in
//                                              bits 16-30, numerator in bits 0-15
//   34-37  4      -             zero
//   38-41  4      float32       hostFloat38
//   42-53  12     -             zero
#pragma once

#include <cstdint>
#include <span>

namespace zarn {

namespace channel_descriptor {
inline constexpr std::int32_t kSize = 54;
inline constexpr std::int32_t kActive = 0;
inline constexpr std::int32_t kKind = 2;
inline constexpr std::int32_t kComponent = 4;
inline constexpr std::int32_t kHostFloat6 = 6;
inline constexpr std::int32_t kChannelNumber = 10;
inline constexpr std::int32_t kChannelNumberLength = 4;
inline constexpr std::int32_t kName = 14;
inline constexpr std::int32_t kNameLength = 16;
inline constexpr std::int32_t kGain = 30;
inline constexpr std::int32_t kHostFloat38 = 38;

inline constexpr std::int16_t kDefaultKind = 1;
inline constexpr std::int16_t kDefaultComponent = 1;
inline constexpr float kDefaultHostFloat6 = 100.0f;
inline constexpr char kDefaultName[] = "UNKNOWN";
// The ratio 1/1.
inline constexpr std::int32_t kDefaultGain = static_cast<std::int32_t>(0x80010001u);
}  // namespace channel_descriptor

using ChannelDescriptorBytes = std::span<std::uint8_t, channel_descriptor::kSize>;

// Sets all 54 bytes to the default record; channelNumber stays four zero bytes.
void initChannelDescriptor(ChannelDescriptorBytes record);

}  // namespace zarn
