// TimeSeriesHeader: the host's 2048-byte description of one imported recording.
//
//   bytes      width  type      field         default
//   0-7        8      text      tag           "<ATTXHD>" (an import writes "<ATEXHG>")
//   8-9        2      int16     channelCount  0
//   10-11      2      int16     hostShort10   32
//   12-15      4      int32     hostInt12     0
//   16-23      8      float64   sampleRate    1.0
//   24-27      4      int32     startTime     0
//   28-31      4      int32     hostInt28     0
//   32-39      8      -         zero
//   40-47      8      int64     sampleCount   0
//   48-57      10     -         zero
//   58-59      2      int16     hostShort58   0
//   60-61      2      int16     hostShort60   0
//   62-77      16     text      instrumentId  "UNKNOWN", blank padded
//   78-87      10     -         zero
//   88-951     864    16 x ChannelDescriptor  channels; channel k (1..16) at 34 + 54k
//   952-955    4      int32     hostInt952    0
//   956-963    8      float64   latitude      0.0   (DDDMM.mmmm)
//   964-971    8      float64   longitude     0.0   (DDDMM.mmmm)
//   972-975    4      float32   elevation     0.0
//   976-979    4      int32     hostInt976    0
//   980-983    4      float32   hostFloat980  1.0
//   984-1981   998    -         zero
//   1982-2045  64     text      comment       64 zero bytes
//   2046-2047  2      text      trailer       "$$"
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "tsheader/channel_descriptor.h"

namespace zarn {

namespace time_series_header {
inline constexpr std::int32_t kSize = 2048;
inline constexpr std::int32_t kTag = 0;
inline constexpr std::int32_t kTagLength = 8;
inline constexpr std::int32_t kChannelCount = 8;
inline constexpr std::int32_t kHostShort10 = 10;
inline constexpr std::int32_t kHostInt12 = 12;
inline constexpr std::int32_t kSampleRate = 16;
inline constexpr std::int32_t kStartTime = 24;
inline constexpr std::int32_t kHostInt28 = 28;
inline constexpr std::int32_t kSampleCount = 40;
inline constexpr std::int32_t kHostShort58 = 58;
inline constexpr std::int32_t kHostShort60 = 60;
inline constexpr std::int32_t kInstrumentId = 62;
inline constexpr std::int32_t kInstrumentIdLength = 16;
inline constexpr std::int32_t kChannels = 88;
inline constexpr std::int32_t kChannelSlots = 16;
inline constexpr std::int32_t kHostInt952 = 952;
inline constexpr std::int32_t kLatitude = 956;
inline constexpr std::int32_t kLongitude = 964;
inline constexpr std::int32_t kElevation = 972;
inline constexpr std::int32_t kHostInt976 = 976;
inline constexpr std::int32_t kHostFloat980 = 980;
inline constexpr std::int32_t kComment = 1982;
inline constexpr std::int32_t kCommentLength = 64;
inline constexpr std::int32_t kTrailer = 2046;
inline constexpr std::int32_t kTrailerLength = 2;

inline constexpr char kDefaultTag[] = "<ATTXHD>";
inline constexpr char kImportTag[] = "<ATEXHG>";
inline constexpr char kTrailerText[] = "$$";
inline constexpr std::int16_t kDefaultHostShort10 = 32;
inline constexpr double kDefaultSampleRate = 1.0;
inline constexpr char kDefaultInstrumentId[] = "UNKNOWN";
inline constexpr float kDefaultHostFloat980 = 1.0f;

// Start of channel k's descriptor (k = 1..16): 88 for channel 1, 898 for channel 16.
constexpr std::int32_t channelOffset(std::int32_t channel) {
  return 34 + 54 * channel;
}
}  // namespace time_series_header

// A header is always exactly 2048 bytes, so no shorter buffer can reach the operations below.
using TimeSeriesHeader = std::array<std::uint8_t, time_series_header::kSize>;
using TimeSeriesHeaderBytes = std::span<std::uint8_t, time_series_header::kSize>;

// Every byte to its default, whatever the buffer held.
void initTimeSeriesHeader(TimeSeriesHeaderBytes header);

// The descriptor of channel k (1..16). A k outside 1..16 is taken as the nearest of them, so
// no k reaches outside the header.
ChannelDescriptorBytes headerChannel(TimeSeriesHeaderBytes header, std::int32_t channel);

// Resets the descriptor of channel k (1..16) to its defaults; any other k writes nothing.
void initHeaderChannel(TimeSeriesHeaderBytes header, std::int32_t channel);

}  // namespace zarn
