#include "tsheader/time_series_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "header_image.h"
#include "tsheader/channel_descriptor.h"

namespace zarn {
namespace {

using test::defaultHeaderImage;
using test::describeDifferences;

TimeSeriesHeader filledHeader(std::uint8_t value) {
  TimeSeriesHeader header;
  header.fill(value);
  return header;
}

// Whatever the buffer held, every one of its 2048 bytes ends at its default.
TEST(TimeSeriesHeaderInit, EveryByteIsTheDefaultWhateverTheBufferHeld) {
  for (const std::uint8_t previous : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x5A}}) {
    SCOPED_TRACE(int{previous});
    TimeSeriesHeader header = filledHeader(previous);
    initTimeSeriesHeader(header);
    EXPECT_EQ(describeDifferences(defaultHeaderImage(), header), "");
  }
}

// Spot checks that do not depend on the expected image: markers, texts and the channel
// array's bounds.
TEST(TimeSeriesHeaderInit, MarkersTextsAndChannelArrayBounds) {
  TimeSeriesHeader header = filledHeader(0xFF);
  initTimeSeriesHeader(header);
  const auto bytesAt = [&](int first, int count) {
    return std::vector<std::uint8_t>(header.begin() + first, header.begin() + first + count);
  };
  using B = std::vector<std::uint8_t>;
  EXPECT_EQ(bytesAt(0, 8), (B{0x3C, 0x41, 0x54, 0x54, 0x58, 0x48, 0x44, 0x3E}));
  EXPECT_EQ(bytesAt(62, 16), (B{0x55, 0x4E, 0x4B, 0x4E, 0x4F, 0x57, 0x4E, 0x20, 0x20, 0x20, 0x20,
                                0x20, 0x20, 0x20, 0x20, 0x20}));
  EXPECT_EQ(bytesAt(98, 4), (B{0x31, 0x20, 0x20, 0x20}));   // channel 1 number
  EXPECT_EQ(bytesAt(908, 4), (B{0x31, 0x36, 0x20, 0x20}));  // channel 16 number
  EXPECT_EQ(bytesAt(226, 4), (B{0x01, 0x00, 0x01, 0x80}));  // channel 3 gain
  EXPECT_EQ(bytesAt(88, 2), (B{0x00, 0x00}));               // channel 1 active
  EXPECT_EQ(bytesAt(90, 2), (B{0x01, 0x00}));               // channel 1 kind
  EXPECT_EQ(bytesAt(952, 4), (B{0, 0, 0, 0}));              // hostInt952, not a record
  EXPECT_EQ(bytesAt(2046, 2), (B{0x24, 0x24}));
  for (const auto& [first, count] :
       {std::pair{32, 8}, {48, 10}, {78, 10}, {984, 998}, {1982, 64}}) {
    EXPECT_EQ(bytesAt(first, count), B(count, 0)) << "bytes from " << first;
  }
}

// A header populated for an earlier recording is fully restored.
TEST(TimeSeriesHeaderInit, RestoresAHeaderWrittenForAnEarlierRecording) {
  TimeSeriesHeader header = defaultHeaderImage();
  const char earlier[] = "<ATEXHG>";
  std::copy(earlier, earlier + 8, header.begin());
  std::fill(header.begin() + 1982, header.begin() + 2046, std::uint8_t{'C'});
  std::fill(header.begin() + 88, header.begin() + 358, std::uint8_t{0x77});
  header[8] = 5;
  initTimeSeriesHeader(header);
  EXPECT_EQ(describeDifferences(defaultHeaderImage(), header), "");
}

TEST(ChannelDescriptorInit, SetsTheDefaultRecordAndNothingAround) {
  // Two guard bytes on each side of the record.
  std::array<std::uint8_t, 58> bytes;
  bytes.fill(0xFF);
  initChannelDescriptor(std::span{bytes}.subspan<2, 54>());
  std::array<std::uint8_t, 58> expected;
  expected.fill(0xFF);
  std::copy(test::kDefaultChannelRecord.begin(), test::kDefaultChannelRecord.end(),
            expected.begin() + 2);
  EXPECT_EQ(describeDifferences(expected, bytes), "");
  // The default gain is the ratio 1/1: numerator in bits 0-15, denominator in bits 16-30.
  const std::uint32_t gain = static_cast<std::uint32_t>(bytes[2 + 30]) |
                             static_cast<std::uint32_t>(bytes[2 + 31]) << 8 |
                             static_cast<std::uint32_t>(bytes[2 + 32]) << 16 |
                             static_cast<std::uint32_t>(bytes[2 + 33]) << 24;
  EXPECT_EQ(gain & 0xFFFFu, 1u);
  EXPECT_EQ((gain >> 16) & 0x7FFFu, 1u);
  EXPECT_EQ(gain >> 31, 1u);
}

// initHeaderChannel resets exactly one record: channel k's 54 bytes at 34 + 54k, without
// its channel number, which only the header's own reset writes.
TEST(ChannelDescriptorInit, HeaderChannelTouchesOnlyItsOwnRecord) {
  for (const int channel : {1, 2, 9, 15, 16}) {
    SCOPED_TRACE(channel);
    TimeSeriesHeader header = filledHeader(0xEE);
    initHeaderChannel(header, channel);
    TimeSeriesHeader expected = filledHeader(0xEE);
    std::copy(test::kDefaultChannelRecord.begin(), test::kDefaultChannelRecord.end(),
              expected.begin() + test::recordStart(channel));
    EXPECT_EQ(describeDifferences(expected, header), "");
  }
}

// A channel number outside 1..16 names no record, so nothing is written.
TEST(ChannelDescriptorInit, HeaderChannelOutsideOneToSixteenWritesNothing) {
  for (const int channel : {0, -1, 17, 40, std::numeric_limits<std::int32_t>::min(),
                            std::numeric_limits<std::int32_t>::max()}) {
    SCOPED_TRACE(channel);
    TimeSeriesHeader header = filledHeader(0xEE);
    initHeaderChannel(header, channel);
    EXPECT_EQ(describeDifferences(filledHeader(0xEE), header), "");
  }
}

// The record of channel k starts at 34 + 54k; a k outside 1..16 is taken as the nearest
// channel, so no k reaches outside the header.
TEST(ChannelDescriptorInit, HeaderChannelRecordsLieAtTheirPlaces) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::vector<std::pair<std::int32_t, int>> cases = {
      {1, 1}, {2, 2}, {16, 16}, {0, 1}, {-3, 1}, {kMin, 1}, {17, 16}, {kMax, 16},
  };
  TimeSeriesHeader header{};
  for (const auto& [channel, slot] : cases) {
    SCOPED_TRACE(channel);
    const ChannelDescriptorBytes record = headerChannel(header, channel);
    EXPECT_EQ(record.data(), header.data() + test::recordStart(slot));
  }
}

}  // namespace
}  // namespace zarn
