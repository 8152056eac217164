// Recordings of 2 GiB and more, as sparse files: the record count comes from the 64-bit
// size, so every whole record is counted and delivered, and the count never turns negative.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <limits>

#include "counted_import_test.h"
#include "counting_file_input.h"
#include "import_harness.h"
#include "tsheader/time_series_header.h"

namespace zarn::testing {
namespace {

namespace fx = fixture;

// A header, then zeros (a hole) up to `size` bytes.
void writeSparseRecording(const std::filesystem::path& path, std::int64_t size) {
  const auto header = fx::makeHeader({});
  fx::writeBytes(path, {header.begin(), header.end()});
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

class LargeFile : public CountedImportTest {
 protected:
  void SetUp() override {
    CountedImportTest::SetUp();
    recordingHost().keepSamples = false;
  }
};

// Past 2^31 bytes a 32-bit size would be negative; every record is still delivered.
TEST_F(LargeFile, JustOverTwoGibibytesIsDeliveredWhole) {
  constexpr std::int64_t kRecords = 143'165'600;  // 1024 + 15 x this > 2^31
  constexpr std::int64_t kSize = 1024 + 15 * kRecords + 11;
  static_assert(kSize > (std::int64_t{1} << 31));
  writeSparseRecording(dir / "big.sd", kSize);
  Batch batch = batchIn(dir.path(), {"big.sd"});
  EXPECT_EQ(batch.run(), 0);
  EXPECT_EQ(reportedMessage(0), "OK");
  const Dataset& dataset = recordingHost().datasets.at(0);
  EXPECT_EQ(headerSampleCount(dataset), kRecords);
  const std::int64_t fullBlocks = kRecords / 2000;
  ASSERT_EQ(static_cast<std::int64_t>(dataset.blockSizes.size()), fullBlocks + 1);
  EXPECT_EQ(dataset.blockSizes.front(), kRecords % 2000);
  std::int64_t total = 0;
  for (const std::int32_t n : dataset.blockSizes)
    total += n;
  EXPECT_EQ(total, kRecords);
}

// More records than a 32-bit count holds: the count stops at 2^31 - 1. Delivery is cut
// short by shrinking the file after the first block, which also shows the plug-in reading
// from the right place.
TEST_F(LargeFile, MoreRecordsThanA32BitCountAreCappedNotWrapped) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kSize = 1024 + 15 * (kMax + 5);
  const auto path = dir / "huge.sd";
  writeSparseRecording(path, kSize);
  recordingHost().onWriteBlock = [&path](std::int32_t block) {
    if (block == 0) {
      ASSERT_EQ(::truncate(path.c_str(), 1024 + 15 * 3000), 0);
    }
  };
  Batch batch = batchIn(dir.path(), {"huge.sd"});
  EXPECT_EQ(batch.run(), 0);
  const Dataset& dataset = recordingHost().datasets.at(0);
  EXPECT_EQ(headerSampleCount(dataset), kMax);
  const std::int32_t shortBlock = static_cast<std::int32_t>(kMax % 2000);
  EXPECT_EQ(dataset.blockSizes, (std::vector<std::int32_t>{shortBlock, 3000 - shortBlock}));
  EXPECT_EQ(reportedMessage(0), "***ReadErr:3000");
}

}  // namespace
}  // namespace zarn::testing
