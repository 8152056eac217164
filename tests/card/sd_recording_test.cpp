// zarnsd's reading of a recording against the plug-in's: streamSamples hands its writers
// exactly the blocks the plug-in hands WriteBlock, in the same order, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "card/content_digest.h"
#include "card/sd_recording.h"
#include "import_harness.h"
#include "sd_fixture.h"

namespace zarn::sdtool::testing {
namespace {

namespace fx = fixture;

struct Streamed {
  std::vector<std::int32_t> blockSizes;
  std::vector<std::int64_t> firstRecords;
  std::vector<std::uint32_t> bits;
};

Streamed stream(const std::string& path) {
  Streamed streamed;
  streamSamples(inspectRecording(path), [&](const SampleBlock& block) {
    streamed.blockSizes.push_back(block.records);
    streamed.firstRecords.push_back(block.firstRecord);
    for (const float value : block.values) {
      streamed.bits.push_back(std::bit_cast<std::uint32_t>(value));
    }
  });
  return streamed;
}

TEST(StreamSamples, GivesThePluginsBlocksInThePluginsOrder) {
  fx::TempDir dir;
  fx::SdFields fields;
  fields.instrumentNumber = 150;  // the shifted layout
  fields.scale = {1.0f, 0.001f, -2.5f, 3.0e-7f, 0.0f};
  for (const std::int32_t records : {0, 1, 1999, 2000, 2001, 4000, 5999}) {
    SCOPED_TRACE(records);
    const auto path = dir / "a.sd";
    fx::writeBytes(path, fx::makeFile(fields, fx::makeRecords(records, 3)));
    zarn::testing::loadWithRecordingHost();
    ASSERT_EQ(zarn::testing::batchIn(dir.path(), {"a.sd"}).run(), 0);
    ASSERT_EQ(zarn::testing::recordingHost().datasets.size(), 1u);
    const zarn::testing::Dataset& host = zarn::testing::recordingHost().datasets[0];

    const Streamed streamed = stream(path.string());
    EXPECT_EQ(streamed.blockSizes, host.blockSizes);
    std::vector<std::uint32_t> hostBits;
    for (const float value : host.samples) {
      hostBits.push_back(std::bit_cast<std::uint32_t>(value));
    }
    EXPECT_EQ(streamed.bits, hostBits);
    std::int64_t next = 0;
    for (std::size_t block = 0; block < streamed.blockSizes.size(); ++block) {
      EXPECT_EQ(streamed.firstRecords[block], next);
      next += streamed.blockSizes[block];
    }
    EXPECT_EQ(next, records);
  }
}

// The digest a stream takes on the way is the file's own, whatever the file holds after its
// last whole record: the catalogue knows a recording by it from one run to the next.
TEST(StreamSamples, TakesTheFilesDigestOnTheWay) {
  fx::TempDir dir;
  fx::SdFields fields;
  for (const std::int32_t records : {0, 1, 2001, 4000}) {
    for (const std::size_t trailing : {std::size_t{0}, std::size_t{7}, std::size_t{14}}) {
      SCOPED_TRACE(std::to_string(records) + " records, " + std::to_string(trailing));
      const auto path = dir / "a.sd";
      std::vector<std::uint8_t> bytes = fx::makeFile(fields, fx::makeRecords(records, 3));
      bytes.insert(bytes.end(), trailing, 0x5A);
      fx::writeBytes(path, bytes);
      ContentDigest digest;
      std::int32_t streamed = 0;
      streamSamples(
          inspectRecording(path.string()),
          [&](const SampleBlock& block) { streamed += block.records; }, digest);
      EXPECT_EQ(streamed, records);
      EXPECT_EQ(digest.finish(), digestFiles({path.string()}, 1).at(0));
    }
  }
}

// The stored counts a stream gives are the 24-bit values written, sign and extremes included,
// for every channel and every record of every block (the last record of a block read from
// its own three bytes alone), also of a part of a block.
TEST(StreamSamples, StoredCountsAreTheValuesWritten) {
  fx::TempDir dir;
  fx::SdFields fields;
  const std::vector<fx::Record> records = fx::makeRecords(4001, 11);
  const auto path = dir / "a.sd";
  fx::writeBytes(path, fx::makeFile(fields, records));
  std::int64_t seen = 0;
  streamSamples(inspectRecording(path.string()), [&](const SampleBlock& block) {
    for (std::int32_t c = 0; c < zarn_head::kChannels; ++c) {
      std::vector<std::int32_t> counts(static_cast<std::size_t>(block.records));
      storedCounts(block, c, counts);
      for (std::int32_t r = 0; r < block.records; ++r) {
        const auto written =
            records[static_cast<std::size_t>(block.firstRecord + r)][static_cast<std::size_t>(c)];
        ASSERT_EQ(counts[static_cast<std::size_t>(r)], written) << block.firstRecord + r;
        ASSERT_EQ(storedCount(block, r, c), written);
      }
      // The block's last three records as a block of their own: the end is the end.
      if (block.records >= 3) {
        const std::size_t from = static_cast<std::size_t>(block.records) - 3;
        const SampleBlock tail{block.firstRecord + static_cast<std::int64_t>(from), 3,
                               block.values.subspan(from * zarn_head::kChannels),
                               block.raw.subspan(from * zarn_head::kRecordBytes)};
        std::vector<std::int32_t> last(3);
        storedCounts(tail, c, last);
        EXPECT_EQ(last, std::vector<std::int32_t>(counts.end() - 3, counts.end()));
      }
    }
    seen += block.records;
  });
  EXPECT_EQ(seen, 4001);
}

}  // namespace
}  // namespace zarn::sdtool::testing
