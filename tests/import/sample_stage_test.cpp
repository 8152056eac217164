// The sample stage seen from the host: the block schedule, the float of every sample, and
// what a file that cannot be read to its end delivers and tells.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "counted_import_test.h"
#include "counting_file_input.h"
#include "import_harness.h"
#include "sdfile/zarn02_head.h"

namespace zarn::testing {
namespace {

namespace fx = fixture;

using SampleDelivery = CountedImportTest;

TEST_F(SampleDelivery, ShortBlockFirstThenFullBlocksEachFromOneRead) {
  struct Case {
    std::int32_t records;
    std::vector<std::int32_t> blocks;
  };
  const Case cases[] = {
      {0, {}},
      {1, {1}},
      {1999, {1999}},
      {2000, {2000}},
      {2001, {1, 2000}},
      {4000, {2000, 2000}},
      {4001, {1, 2000, 2000}},
      {5999, {1999, 2000, 2000}},
  };
  fx::SdFields fields;
  fields.scale = {1.0f, 0.001f, -3.5f, 1e-7f, 250.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    fresh();
    const auto records = writeRecording(dir / "a.sd", c.records, fields, 11);
    Batch batch = batchIn(dir.path(), {"a.sd"});
    EXPECT_EQ(batch.run(), 0);
    ASSERT_EQ(recordingHost().datasets.size(), 1u);
    const Dataset& dataset = recordingHost().datasets[0];
    EXPECT_EQ(dataset.blockSizes, c.blocks);
    EXPECT_EQ(dataset.channelCounts, std::vector<std::int32_t>(c.blocks.size(), 5));
    EXPECT_TRUE(sameBits(dataset.samples, expectedFloats(records, fields.scale)));
    std::vector<std::int64_t> reads{1024};
    for (const std::int32_t n : c.blocks)
      reads.push_back(15 * n);
    EXPECT_EQ(countingFileInput().readSizes(), reads);
    EXPECT_EQ(countingFileInput().count(FileCall::obtain), 1);  // also with no records
    expectNothingHeld();
  }
}

std::array<std::uint8_t, 3> bytes3(int b0, int b1, int b2) {
  return {static_cast<std::uint8_t>(b0), static_cast<std::uint8_t>(b1),
          static_cast<std::uint8_t>(b2)};
}

// The float a sample must become, derived without float32 products: the two roundings are
// those of a double product of float32 values (exact) narrowed to float32.
float independentSample(std::int32_t s, float scale) {
  const auto factor = static_cast<float>(static_cast<double>(scale) * 3.90625);
  return static_cast<float>(static_cast<double>(factor) * (static_cast<double>(s) * 256.0));
}

TEST(SampleValue, IsTheScaledTwentyFourBitSampleWithTwoFloatRoundings) {
  struct Case {
    std::array<std::uint8_t, 3> raw;
    std::int32_t s;
    float scale;
  };
  const Case cases[] = {
      {bytes3(0xFF, 0xFF, 0x7F), 8388607, 1.0f},  {bytes3(0x00, 0x00, 0x80), -8388608, 1.0f},
      {bytes3(0xFF, 0xFF, 0xFF), -1, 1.0f},       {bytes3(0x01, 0x00, 0x00), 1, 1.0f},
      {bytes3(0x00, 0x00, 0x00), 0, 1.0f},        {bytes3(0x34, 0x12, 0x00), 0x1234, 0.1f},
      {bytes3(0xCC, 0xED, 0xFF), -0x1234, 0.1f},  {bytes3(0xFF, 0xFF, 0x7F), 8388607, 3.3e-5f},
      {bytes3(0x00, 0x00, 0x80), -8388608, 7.7f}, {bytes3(0x01, 0x00, 0x00), 1, 1e-30f},
      {bytes3(0xFF, 0xFF, 0x7F), 8388607, 3e38f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "s " << c.s << " scale " << c.scale);
    ZARN02_HEAD head;
    for (std::int32_t channel = 1; channel <= 5; ++channel) {
      const std::uint32_t bits =
          std::bit_cast<std::uint32_t>(c.scale * static_cast<float>(channel));
      for (int i = 0; i < 4; ++i) {
        head.bytes[16 + 4 * (channel - 1) + i] = static_cast<std::uint8_t>(bits >> (8 * i));
      }
    }
    for (std::int32_t channel = 1; channel <= 5; ++channel) {
      const float scale = c.scale * static_cast<float>(channel);
      const float got = head.sampleValue(c.raw, channel);
      const float want = independentSample(c.s, scale);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want))
          << "channel " << channel;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got),
                std::bit_cast<std::uint32_t>(fx::expectedSample(c.s, scale)));
    }
  }
  ZARN02_HEAD unit;
  unit.bytes[18] = 0x80;  // channel 1 scale 1.0: 00 00 80 3F
  unit.bytes[19] = 0x3F;
  EXPECT_EQ(unit.sampleValue(bytes3(1, 0, 0), 1), 1000.0f);
  EXPECT_EQ(unit.sampleValue(bytes3(0xFF, 0xFF, 0xFF), 1), -1000.0f);
  // Channel 2's scale is 0.0: zero, negative where the sample is.
  EXPECT_TRUE(std::signbit(unit.sampleValue(bytes3(0xFF, 0xFF, 0xFF), 2)));
  EXPECT_EQ(unit.sampleValue(bytes3(0xFF, 0xFF, 0xFF), 2), 0.0f);
  EXPECT_FALSE(std::signbit(unit.sampleValue(bytes3(1, 0, 0), 2)));
  EXPECT_FALSE(std::signbit(unit.sampleValue(bytes3(0, 0, 0), 2)));
}

// Every channel has its own scale, a zero scale gives signed zeros, and the block path
// agrees with sampleValue for every element, extremes included.
TEST_F(SampleDelivery, EachChannelUsesItsOwnScale) {
  fx::SdFields fields;
  fields.scale = {1.0f, 0.0f, -0.0f, 2.5e-3f, 123.456f};
  fields.instrumentNumber = 150;
  std::vector<fx::Record> records = fx::makeRecords(2500, 5);
  records[0] = {-1, -1, -1, -1, -1};
  records[1] = {1, 1, 1, 1, 1};
  records[2] = {8388607, -8388608, 8388607, -8388608, 0};
  fx::writeBytes(dir / "a.sd", fx::makeFile(fields, records));
  Batch batch = batchIn(dir.path(), {"a.sd"});
  EXPECT_EQ(batch.run(), 0);
  const auto& samples = recordingHost().datasets.at(0).samples;
  ASSERT_TRUE(sameBits(samples, expectedFloats(records, fields.scale)));
  EXPECT_EQ(samples[0], -1000.0f);
  EXPECT_TRUE(std::signbit(samples[1]) && samples[1] == 0.0f);  // s < 0, scale 0
  EXPECT_FALSE(std::signbit(samples[2]));                       // s < 0, scale -0
  EXPECT_FALSE(std::signbit(samples[6]));                       // s > 0, scale 0
  EXPECT_TRUE(std::signbit(samples[7]));                        // s > 0, scale -0
  EXPECT_NE(samples[3], samples[0]);
}

TEST_F(SampleDelivery, AFailedWriteBlockStillOffersEveryBlock) {
  const auto records = writeRecording(dir / "a.sd", 4001);
  recordingHost().writeBlockResults = {1, 0, 0};
  Batch batch = batchIn(dir.path(), {"a.sd"});
  EXPECT_EQ(batch.run(), 1);
  const Dataset& dataset = recordingHost().datasets.at(0);
  EXPECT_EQ(dataset.blockSizes, (std::vector<std::int32_t>{1, 2000, 2000}));
  EXPECT_TRUE(sameBits(dataset.samples, expectedFloats(records, fx::SdFields{}.scale)));
  EXPECT_EQ(moduleState.abortRequested, -1);
  EXPECT_EQ(reportedMessage(0), "OK");
}

TEST_F(SampleDelivery, AFailedBeginDatasetStillDeliversTheSamples) {
  const auto records = writeRecording(dir / "a.sd", 2001);
  recordingHost().beginDatasetResults = {3};
  Batch batch = batchIn(dir.path(), {"a.sd"});
  EXPECT_EQ(batch.run(), 1);
  EXPECT_EQ(recordingHost().datasets.at(0).blockSizes, (std::vector<std::int32_t>{1, 2000}));
  EXPECT_EQ(reportedMessage(0), "");
  EXPECT_EQ(std::string(moduleState.lastMessage.begin(), moduleState.lastMessage.end()),
            std::string(128, ' '));
}

// A step of the file layer that fails: the file stops there, is closed and its buffers are
// released, the message says what happened, and the next file is imported as usual.
TEST_F(SampleDelivery, AFailingFileLayerStopsOnlyThatFile) {
  struct Case {
    const char* label;
    FileFaults faults;
    std::string message;
    int datasets;                      // of the first file
    std::vector<std::int32_t> blocks;  // the first file's blocks
  };
  // The first file has 4001 records behind the shifted offset: reads 1 (header), 2 (1
  // record), 3 and 4 (2000 each); one seek; one size inquiry.
  const Case cases[] = {
      {"open", {.open = 1}, "", 0, {}},
      {"header read", {.read = 1}, "", 0, {}},
      {"seek", {.seek = 1}, "***SeekErr:", 0, {}},
      {"size", {.size = 1}, "***SizeErr:", 0, {}},
      {"block buffer", {.obtain = 1}, "***MemErr:", 1, {}},
      {"short block read", {.read = 2}, "***ReadErr:0", 1, {}},
      {"first full block read", {.read = 3}, "***ReadErr:1", 1, {1}},
      {"last block read", {.read = 4}, "***ReadErr:2001", 1, {1, 2000}},
  };
  fx::SdFields shifted;
  shifted.instrumentNumber = 150;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    const auto records = writeRecording(dir / "a.sd", 4001, shifted);
    const auto second = writeRecording(dir / "b.sd", 3);
    countingFileInput().failAt = c.faults;
    Batch batch = batchIn(dir.path(), {"a.sd", "b.sd"});
    EXPECT_EQ(batch.run(), 0);
    ASSERT_EQ(recordingHost().progress.size(), 2u);
    EXPECT_EQ(reportedMessage(0), c.message);
    EXPECT_EQ(reportedMessage(1), "OK");
    ASSERT_EQ(static_cast<int>(recordingHost().datasets.size()), c.datasets + 1);
    if (c.datasets == 1) {
      const Dataset& first = recordingHost().datasets[0];
      EXPECT_EQ(first.blockSizes, c.blocks);
      std::size_t delivered = 0;
      for (const std::int32_t n : c.blocks)
        delivered += static_cast<std::size_t>(n);
      EXPECT_TRUE(sameBits(first.samples, expectedFloats(records, shifted.scale, 0, delivered)));
    }
    EXPECT_TRUE(sameBits(recordingHost().datasets.back().samples,
                         expectedFloats(second, fx::SdFields{}.scale)));
    EXPECT_EQ(countingFileInput().releasesOfUnknownMemory, 0);
    expectNothingHeld();
  }
}

// The file shrinks while it is imported: the whole records still there are delivered, and
// the message names the first record that could not be read.
TEST_F(SampleDelivery, AFileThatShrinksDuringTheImportReportsWhereReadingStopped) {
  struct Case {
    const char* label;
    std::int32_t shrinkInBlock;  // -1: inside BeginDataset; else inside that WriteBlock
    std::int64_t recordsLeft;    // whole records left after the cut
    std::int32_t extraBytes;     // of a partial record after them
    std::string message;
    std::vector<std::int32_t> blocks;
  };
  const Case cases[] = {
      {"to the header, in BeginDataset", -1, 0, 0, "***ReadErr:0", {}},
      {"inside the short block, in BeginDataset", -1, 0, 7, "***ReadErr:0", {}},
      {"after the short block, in BeginDataset", -1, 10, 4, "***ReadErr:10", {1, 9}},
      {"one record short, in BeginDataset", -1, 4000, 14, "***ReadErr:4000", {1, 2000, 1999}},
      {"in the second WriteBlock", 1, 3000, 0, "***ReadErr:3000", {1, 2000, 999}},
      {"to exactly what was read, in the last WriteBlock", 2, 4001, 0, "OK", {1, 2000, 2000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    const auto records = writeRecording(dir / "a.sd", 4001);
    writeRecording(dir / "b.sd", 2);
    const std::string path = (dir / "a.sd").string();
    const off_t cut = 1024 + 15 * c.recordsLeft + c.extraBytes;
    const auto shrink = [path, cut] { ASSERT_EQ(::truncate(path.c_str(), cut), 0); };
    if (c.shrinkInBlock < 0) {
      recordingHost().onBeginDataset = [shrink](std::uint8_t*, char*) {
        if (recordingHost().datasets.size() == 1)
          shrink();
      };
    } else {
      recordingHost().onWriteBlock = [shrink, c](std::int32_t block) {
        if (block == c.shrinkInBlock)
          shrink();
      };
    }
    Batch batch = batchIn(dir.path(), {"a.sd", "b.sd"});
    EXPECT_EQ(batch.run(), 0);
    EXPECT_EQ(reportedMessage(0), c.message);
    EXPECT_EQ(reportedMessage(1), "OK");
    const Dataset& first = recordingHost().datasets.at(0);
    EXPECT_EQ(first.blockSizes, c.blocks);
    std::size_t delivered = 0;
    for (const std::int32_t n : c.blocks)
      delivered += static_cast<std::size_t>(n);
    EXPECT_TRUE(
        sameBits(first.samples, expectedFloats(records, fx::SdFields{}.scale, 0, delivered)));
    expectNothingHeld();
  }
}

}  // namespace
}  // namespace zarn::testing
