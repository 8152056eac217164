// Headers no instrument writes: every float field NaN, infinite, subnormal or huge, integer
// fields at their extremes, headers of all-zero and all-one bytes, and every channel count
// a signed byte can hold, all through KOB_Import. Each file is either refused with its
// message or delivered whole, and the header the host receives holds defined values.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fault_harness.h"
#include "tsheader/channel_descriptor.h"

namespace zarn::testing {
namespace {

namespace fx = fixture;
namespace tsh = time_series_header;
namespace cd = channel_descriptor;

std::int32_t descriptorField(std::int32_t channel, std::int32_t field) {
  return tsh::channelOffset(channel) + field;
}

double headerFloat64(const Dataset& dataset, std::int32_t offset) {
  return std::bit_cast<double>(headerInt64(dataset, offset));
}

// One batch of 256 files, one for each value of the channel count byte, then a good file:
// 255 are refused with their count, the file with 5 and the last one arrive whole.
TEST_F(FaultTest, EveryChannelCountOfASignedByteIsRefusedButFive) {
  std::vector<std::optional<std::string>> names;
  std::vector<fx::Record> five;
  for (int count = -128; count <= 127; ++count) {
    fx::SdFields fields;
    fields.channelCount = static_cast<std::int8_t>(count);
    const std::string name = "count" + std::to_string(count) + ".sd";
    const auto records = writeRecording(dir / name, 3, fields, 0, std::uint32_t(count + 200));
    if (count == 5)
      five = records;
    names.push_back(name);
  }
  const auto last = writeRecording(dir / "last.sd", 2001);
  names.push_back("last.sd");

  Batch batch = batchIn(dir.path(), names);
  EXPECT_EQ(batch.run(), 0);
  const RecordingHost& host = recordingHost();
  ASSERT_EQ(host.progress.size(), 257u);
  for (int count = -128; count <= 127; ++count) {
    EXPECT_EQ(host.progress[std::size_t(count + 128)].message,
              count == 5 ? "OK" : "***ChanNum:" + std::to_string(count));
  }
  EXPECT_EQ(reportedMessage(256), "OK");
  ASSERT_EQ(host.datasets.size(), 2u);
  EXPECT_TRUE(sameBits(host.datasets[0].samples, expectedFloats(five, {1, 1, 1, 1, 1})));
  EXPECT_TRUE(sameBits(host.datasets[1].samples, expectedFloats(last, {1, 1, 1, 1, 1})));
  EXPECT_EQ(countingFileInput().count(FileCall::obtain), 2);
}

constexpr std::uint32_t kDefaultGain = 0x80010001u;
constexpr std::uint32_t kLargestGain = 0x80003FFFu;  // 16383 / 0: a ratio past the field

// Every float field of the SD header set to one value at once.
TEST_F(FaultTest, FloatFieldsAtEveryExtremeGiveDefinedHeadersAndExactSamples) {
  struct Case {
    const char* label;
    std::uint32_t bits;
    std::uint32_t gain;  // the packed ratio every channel must carry
  };
  const Case cases[] = {
      {"quiet NaN", 0x7FC00000u, kDefaultGain},
      {"signalling NaN with payload", 0x7FA00001u, kDefaultGain},
      {"negative NaN", 0xFFC00000u, kDefaultGain},
      {"all one bits", 0xFFFFFFFFu, kDefaultGain},
      {"infinity", 0x7F800000u, kDefaultGain},
      {"minus infinity", 0xFF800000u, kDefaultGain},
      {"smallest subnormal", 0x00000001u, kDefaultGain},
      {"largest subnormal", 0x007FFFFFu, kDefaultGain},
      {"minus smallest subnormal", 0x80000001u, kDefaultGain},
      {"minus zero", 0x80000000u, kDefaultGain},
      {"largest float", 0x7F7FFFFFu, kLargestGain},
      {"minus largest float", 0xFF7FFFFFu, kDefaultGain},
      {"2^31", 0x4F000000u, kLargestGain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    const float value = std::bit_cast<float>(c.bits);
    fx::SdFields fields;
    fields.sampleRate = value;
    fields.scale = {value, value, value, value, value};
    fields.channel4Float6 = value;
    fields.channel5Float6 = value;
    fields.float38 = {value, value, value, value, value};
    fields.gain = {value, value, value, value, value};
    fields.latitude = value;
    fields.longitude = value;
    fields.elevation = value;
    const auto records = writeRecording(dir / "a.sd", 2001, fields);
    Batch batch = batchIn(dir.path(), {"a.sd"});
    EXPECT_EQ(batch.run(), 0);
    ASSERT_EQ(recordingHost().datasets.size(), 1u);
    const Dataset& dataset = recordingHost().datasets[0];
    EXPECT_EQ(reportedMessage(0), "OK");
    EXPECT_EQ(dataset.blockSizes, (std::vector<std::int32_t>{1, 2000}));
    EXPECT_TRUE(sameBits(dataset.samples, expectedFloats(records, fields.scale)));
    for (std::int32_t channel = 1; channel <= 5; ++channel) {
      EXPECT_EQ(headerBits32(dataset, descriptorField(channel, cd::kGain)), c.gain);
      EXPECT_EQ(headerBits32(dataset, descriptorField(channel, cd::kHostFloat38)), c.bits)
          << "carried floats keep their stored bits";
    }
    EXPECT_EQ(headerBits32(dataset, descriptorField(5, cd::kHostFloat6)), c.bits);
    const double latitude = headerFloat64(dataset, tsh::kLatitude);
    if (std::isnan(value)) {
      EXPECT_TRUE(std::isnan(latitude));
    } else {
      EXPECT_EQ(std::isinf(latitude), std::isinf(value));
      EXPECT_EQ(std::signbit(latitude), value < 0) << "minus zero gives plus zero";
    }
    expectNothingHeld();
  }
}

TEST_F(FaultTest, StartTimeAtItsExtremesIsNeverNegative) {
  const std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {kMin, 0}, {-1, 0}, {0, 0}, {1, 1}, {kMax, kMax}};
  for (const auto& [stored, expected] : cases) {
    SCOPED_TRACE(stored);
    fresh();
    fx::SdFields fields;
    fields.startTime = stored;
    writeRecording(dir / "a.sd", 1, fields);
    Batch batch = batchIn(dir.path(), {"a.sd"});
    EXPECT_EQ(batch.run(), 0);
    ASSERT_EQ(recordingHost().datasets.size(), 1u);
    EXPECT_EQ(static_cast<std::int32_t>(headerBits32(recordingHost().datasets[0], tsh::kStartTime)),
              expected);
  }
}

// Headers of all-zero and all-one bytes, but for the channel count, followed by records.
TEST_F(FaultTest, HeadersOfUniformBytesImportWithDefinedFields) {
  struct Case {
    const char* label;
    std::uint8_t fill;
    std::uint32_t startTime;
    const char* channelName;  // 16 bytes as the host receives them
    std::string comment;      // 64 bytes
  };
  const Case cases[] = {
      {"all zero", 0x00, 0, "UNKNOWN         ", std::string(64, ' ')},
      {"all one", 0xFF, 0, "\xFF\xFF\xFF\xFF\xFF\xFF          ", "\xFF" + std::string(63, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    std::vector<std::uint8_t> bytes(1024, c.fill);
    bytes[82] = 5;
    // Instrument number 0 and -1 both read as 100: the records start at 1025.
    bytes.push_back(0xEE);
    const auto records = fx::makeRecords(2001, 5);
    for (const auto& record : records)
      fx::appendRecord(bytes, record);
    fx::writeBytes(dir / "a.sd", bytes);
    Batch batch = batchIn(dir.path(), {"a.sd"});
    EXPECT_EQ(batch.run(), 0);
    ASSERT_EQ(recordingHost().datasets.size(), 1u);
    const Dataset& dataset = recordingHost().datasets[0];
    EXPECT_EQ(headerSampleCount(dataset), 2001);
    const float scale = c.fill == 0 ? 0.0f : std::bit_cast<float>(0xFFFFFFFFu);
    EXPECT_TRUE(
        sameBits(dataset.samples, expectedFloats(records, {scale, scale, scale, scale, scale})));
    EXPECT_EQ(headerBits32(dataset, tsh::kStartTime), c.startTime);
    const auto* name = dataset.header.data() + descriptorField(1, cd::kName);
    EXPECT_EQ(std::string(name, name + 16), c.channelName);
    const auto* comment = dataset.header.data() + tsh::kComment;
    EXPECT_EQ(std::string(comment, comment + 64), c.comment);
    EXPECT_EQ(headerBits32(dataset, descriptorField(1, cd::kGain)), kDefaultGain);
    const auto* instrument = dataset.header.data() + tsh::kInstrumentId;
    EXPECT_EQ(std::string(instrument, instrument + 16), "100             ");
  }
}

}  // namespace
}  // namespace zarn::testing
