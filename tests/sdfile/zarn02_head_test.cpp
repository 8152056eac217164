/*
 * Checks how a seismic data header is decoded from its raw bytes, and the free functions that use
 * it to locate and count the records that follow. The tests write known bytes into the header,
 * either with the two local helpers or through the shared fixture, then compare what the accessors
 * return. Each test builds its own header, so they can run in any order. Range limits, sign
 * handling and rounding get the most cases, because a wrong offset or count would misplace the
 * samples read after it.
 */
#include "sdfile/zarn02_head.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "sd_fixture.h"

namespace zarn {
namespace {

// Stores the low `width` bytes of `bits`, least significant first, and drops the rest: 0xFFFE with
// width 2 puts 0xFE at `offset` and 0xFF after it. Width must not exceed 4, since a shift by 32 or
// more is undefined for a 32-bit value.
void putLittleEndian(ZARN02_HEAD& sd, int offset, std::uint32_t bits, int width) {
  for (int i = 0; i < width; ++i) {
    sd.bytes[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}
void putFloat(ZARN02_HEAD& sd, int offset, float value) {
  putLittleEndian(sd, offset, std::bit_cast<std::uint32_t>(value), 4);
}

// Each named field reads the bytes at its own offset and no other: every field gets a
// distinct value over a header of 0xEE filler.
TEST(Zarn02Head, NamedFieldsReadTheirOwnOffsets) {
  // Thirty characters, six for each of the five channels, so channel 2 gets "ghijkl".
  const char kNames[] = "abcdefghijklmnopqrstuvwxyz0123";
  ZARN02_HEAD sd;
  sd.bytes.fill(0xEE);
  putFloat(sd, 8, 200.0f);
  // The top bit is set so that the time must be read as signed: 0x80000001 is -2147483647.
  putLittleEndian(sd, 12, 0x80000001u, 4);
  for (int ch = 1; ch <= 5; ++ch) {
    // Multiples of 0.125 are exact in binary, so the checks below can compare floats for equality.
    putFloat(sd, 16 + 4 * (ch - 1), 0.125f * ch);
    putFloat(sd, 300 + 4 * (ch - 1), 10.0f * ch);
    putFloat(sd, 320 + 4 * (ch - 1), -1.0f * ch);
    for (int i = 0; i < 6; ++i) {
      sd.bytes[104 + 6 * (ch - 1) + i] = static_cast<std::uint8_t>(kNames[6 * (ch - 1) + i]);
    }
  }
  // As a signed 16-bit number this is -2, which makes the stored and the effective instrument
  // number differ.
  putLittleEndian(sd, 60, 0xFFFE, 2);
  sd.bytes[82] = 0xFB;
  putFloat(sd, 232, 4.5f);
  putFloat(sd, 236, 5.5f);
  putFloat(sd, 344, -33.75f);
  putFloat(sd, 348, 139.25f);
  putFloat(sd, 352, 1234.5f);
  // Marks both ends of the comment, 648 to 1023 inclusive, which is 376 bytes.
  sd.bytes[648] = 'C';
  sd.bytes[1023] = 'Z';

  EXPECT_EQ(sd.sampleRate(), 200.0f);
  EXPECT_EQ(sd.startTime(), -2147483647);
  EXPECT_EQ(sd.storedInstrumentNumber(), -2);
  EXPECT_EQ(sd.instrumentNumber(), 100);
  EXPECT_EQ(sd.channelCount(), -5);
  EXPECT_EQ(sd.latitude(), -33.75f);
  EXPECT_EQ(sd.longitude(), 139.25f);
  EXPECT_EQ(sd.elevation(), 1234.5f);
  EXPECT_EQ(sd.float32(zarn_head::kChannel4Float6), 4.5f);
  EXPECT_EQ(sd.float32(zarn_head::kChannel5Float6), 5.5f);
  for (int ch = 1; ch <= 5; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(sd.channelScale(ch), 0.125f * ch);
    EXPECT_EQ(sd.float32(zarn_head::channelFloatOffset(zarn_head::kChannelFloat38, ch)),
              10.0f * ch);
    EXPECT_EQ(sd.channelGain(ch), -1.0f * ch);
    const auto name = sd.channelName(ch);
    // The six characters have no terminator, so the string is built from the range.
    EXPECT_EQ(std::string(name.begin(), name.end()), std::string(kNames).substr(6 * (ch - 1), 6));
  }
  const auto comment = sd.comment();
  ASSERT_EQ(comment.size(), 376u);
  // Equal addresses show that the comment is a view into the header's own bytes, not a copy.
  EXPECT_EQ(comment.data(), sd.bytes.data() + 648);
  EXPECT_EQ(comment.front(), 'C');
  EXPECT_EQ(comment.back(), 'Z');
}

// A stored number of 0 or less reads as 100; the held bytes stay as stored.
TEST(Zarn02Head, InstrumentNumberAsRead) {
  const std::vector<std::pair<std::int16_t, std::int16_t>> cases = {
      {0, 100}, {-1, 100}, {-5, 100}, {-32768, 100}, {1, 1}, {150, 150}, {32767, 32767},
  };
  for (const auto& [stored, read] : cases) {
    SCOPED_TRACE(stored);
    fixture::SdFields fields;
    fields.instrumentNumber = stored;
    ZARN02_HEAD sd;
    sd.bytes = fixture::makeHeader(fields);
    // Copied before the accessors run, so a read that wrote the substituted 100 back would show
    // up.
    const ZARN02_HEAD asStored = sd;
    EXPECT_EQ(sd.instrumentNumber(), read);
    EXPECT_EQ(sd.storedInstrumentNumber(), stored);
    EXPECT_EQ(sd.bytes, asStored.bytes);
  }
}

TEST(Zarn02Head, LeadingDigit) {
  // Values on both sides of a power of ten, such as 9 and 10 or 99 and 100, catch a division loop
  // that stops one step early or late.
  const std::vector<std::pair<std::int32_t, std::int32_t>> cases = {
      {1, 1},
      {9, 9},
      {10, 1},
      {19, 1},
      {99, 9},
      {100, 1},
      {250, 2},
      {1999, 1},
      {20000, 2},
      {32767, 3},
      {std::numeric_limits<std::int32_t>::max(), 2},
  };
  for (const auto& [value, digit] : cases) {
    EXPECT_EQ(leadingDigit(value), digit) << value;
  }
}

// Over every 16-bit value: records start at 1025 exactly when the number, 0 or less
// counting as 100, is written with a leading 1.
TEST(Zarn02Head, DataOffsetForEveryInstrumentNumber) {
  // The counter is wider than 16 bits because an int16_t could never exceed 32767 and the loop
  // would not end.
  for (std::int32_t value = -32768; value <= 32767; ++value) {
    const std::string decimal = value <= 0 ? "100" : std::to_string(value);
    const std::int32_t expected = decimal[0] == '1' ? 1025 : 1024;
    ZARN02_HEAD sd;
    putLittleEndian(sd, 60, static_cast<std::uint16_t>(value), 2);
    ASSERT_EQ(dataOffsetFor(sd), expected) << value;
  }
}

TEST(Zarn02Head, RecordCountFromTheFileSize) {
  constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
  constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* what;
    std::int64_t fileSize;
    std::int32_t dataOffset;
    std::int32_t records;
  };
  // A record takes 15 bytes. With 1024 + 105 bytes, offset 1024 leaves 105 and gives 7 records,
  // while offset 1025 leaves 104 and gives 6. The extreme sizes are there because subtracting the
  // offset from them directly would overflow 64 bits.
  const std::vector<Case> cases = {
      {"header only", 1024, 1024, 0},
      {"header only, shifted: truncates to 0, not -1", 1024, 1025, 0},
      {"k whole records", 1024 + 15 * 7, 1024, 7},
      {"shifted: the last record is one byte short", 1024 + 15 * 7, 1025, 6},
      {"shifted, one record", 1024 + 15, 1025, 0},
      {"a trailing partial record is not counted", 1024 + 15 * 7 + 14, 1024, 7},
      {"31 bytes after the header", 1024 + 31, 1024, 2},
      {"shorter than the header", 1000, 1024, 0},
      {"empty", 0, 1025, 0},
      {"largest 32-bit size", kInt32Max, 1024, (kInt32Max - 1024) / 15},
      {"beyond 32-bit counts: capped", 1024 + 15 * std::int64_t{kInt32Max} + 15, 1024, kInt32Max},
      {"largest size", kInt64Max, 1024, kInt32Max},
      {"negative size", -1, 1024, 0},
      {"smallest size", kInt64Min, 1025, 0},
      {"negative offset", kInt64Max, std::numeric_limits<std::int32_t>::min(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(recordCountFor(c.fileSize, c.dataOffset), c.records);
  }
}

// The 24-bit samples and their scaling, channel by channel.
TEST(Zarn02Head, SampleValueDecodesSigned24BitAndScales) {
  struct Case {
    std::array<std::uint8_t, 3> raw;
    std::int32_t sample;
  };
  // Bytes run from least to most significant: 0x34, 0x12, 0x00 is 0x1234. The first two cases are
  // the limits of a signed 24-bit number.
  const std::vector<Case> cases = {
      {{0xFF, 0xFF, 0x7F}, 8388607}, {{0x00, 0x00, 0x80}, -8388608}, {{0xFF, 0xFF, 0xFF}, -1},
      {{0x01, 0x00, 0x00}, 1},       {{0x00, 0x00, 0x00}, 0},        {{0x34, 0x12, 0x00}, 0x1234},
  };
  ZARN02_HEAD sd;
  const float scales[5] = {1.0f, 0.5f, 0.0f, 3.3e-7f, -2.0f};
  for (int ch = 1; ch <= 5; ++ch) {
    putFloat(sd, 16 + 4 * (ch - 1), scales[ch - 1]);
  }
  for (const Case& c : cases) {
    // Times 256 puts the sample in the top three bytes of a 32-bit integer; even -8388608 * 256
    // fits, being exactly the smallest int32_t.
    EXPECT_EQ(rawSampleTimes256(c.raw.data()), c.sample * 256) << c.sample;
    for (int ch = 1; ch <= 5; ++ch) {
      const float value = sd.sampleValue(c.raw, ch);
      const float expected = fixture::expectedSample(c.sample, scales[ch - 1]);
      // Bits are compared because 0.0f == -0.0f would hide a lost sign on the channel whose scale
      // is zero.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(expected))
          << "sample " << c.sample << " channel " << ch;
    }
  }
  // Literal results, worked out without the fixture's formula: one count at scale 1 is 1000.
  EXPECT_EQ(sd.sampleValue(std::array<std::uint8_t, 3>{0x01, 0x00, 0x00}, 1), 1000.0f);
  EXPECT_EQ(sd.sampleValue(std::array<std::uint8_t, 3>{0xFF, 0xFF, 0xFF}, 1), -1000.0f);
  EXPECT_TRUE(std::signbit(sd.sampleValue(std::array<std::uint8_t, 3>{0xFF, 0xFF, 0xFF}, 3)));
}

}  // namespace
}  // namespace zarn
