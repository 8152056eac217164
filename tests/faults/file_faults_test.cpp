// Files just around the header's size, files that change while they are imported, and
// sparse files beyond 4 GiB. The import must never read past what the file holds, never
// wrap a count, and leave the next file of the batch whole.
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fault_harness.h"

namespace zarn::testing {
namespace {

namespace fs = std::filesystem;
namespace fx = fixture;

const std::array<float, 5> kUnit{1, 1, 1, 1, 1};

std::vector<std::uint8_t> fileOfSize(std::size_t size, std::int16_t instrumentNumber) {
  fx::SdFields fields;
  fields.instrumentNumber = instrumentNumber;
  auto bytes = fx::makeFile(fields, fx::makeRecords(2, 3));
  bytes.resize(size, 0x33);
  return bytes;
}

TEST_F(FaultTest, FilesAroundTheHeaderSizeNeverReadPastTheirEnd) {
  struct Case {
    std::size_t size;
    std::int16_t instrumentNumber;  // 201: records at 1024; 150: at 1025
    bool beginsDataset;
    std::int64_t records;
  };
  const Case cases[] = {
      {1, 201, false, 0},   {1023, 150, false, 0}, {1025, 201, true, 0}, {1025, 150, true, 0},
      {1038, 201, true, 0}, {1039, 201, true, 1},  {1039, 150, true, 0}, {1040, 150, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes, instrument " << c.instrumentNumber);
    fresh();
    fx::writeBytes(dir / "a.sd", fileOfSize(c.size, c.instrumentNumber));
    Batch batch = batchIn(dir.path(), {"a.sd"});
    EXPECT_EQ(batch.run(), 0);
    const RecordingHost& host = recordingHost();
    ASSERT_EQ(host.datasets.size(), c.beginsDataset ? 1u : 0u);
    EXPECT_EQ(reportedMessage(0), c.beginsDataset ? "OK" : "");
    if (c.beginsDataset) {
      EXPECT_EQ(headerSampleCount(host.datasets[0]), c.records);
      EXPECT_EQ(host.datasets[0].samples.size(), std::size_t(5 * c.records));
    }
    expectNothingHeld();
  }
}

void truncateTo(const fs::path& path, std::uintmax_t size) {
  fs::resize_file(path, size);
}

void appendRecords(const fs::path& path, int records) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  const std::string bytes(15 * std::size_t(records), '\x7f');
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

void replaceWithShortFile(const fs::path& path) {
  const fs::path other = path.parent_path() / "other.sd";
  fx::writeBytes(other, std::vector<std::uint8_t>(1030, 0));
  fs::rename(other, path);
}

// A file removed, replaced or grown while it is imported: the open file is what counts,
// so every record it held when it was measured arrives, and nothing more. `during` is -1 for
// BeginDataset, or the 0-based WriteBlock after which the file changes. (Files that shrink
// are the sample stage's own tests.)
TEST_F(FaultTest, AFileChangedDuringItsImportStillArrivesWhole) {
  struct Case {
    const char* label;
    int during;
    std::function<void(const fs::path&)> change;
  };
  const Case cases[] = {
      {"removed at BeginDataset", -1, [](const fs::path& p) { fs::remove(p); }},
      {"removed after the first block", 0, [](const fs::path& p) { fs::remove(p); }},
      {"replaced by a short file at BeginDataset", -1, replaceWithShortFile},
      {"replaced by a short file after the second block", 1, replaceWithShortFile},
      {"grown at BeginDataset", -1, [](const fs::path& p) { appendRecords(p, 10); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    const fs::path path = dir / "a.sd";
    const auto records = writeRecording(path, 4001, {}, 0, 31);
    const auto next = writeRecording(dir / "b.sd", 3, {}, 0, 32);
    RecordingHost& host = recordingHost();
    bool changed = false;
    auto changeOnce = [&] {
      if (!changed)
        c.change(path);
      changed = true;
    };
    if (c.during < 0) {
      host.onBeginDataset = [&](std::uint8_t*, char*) { changeOnce(); };
    } else {
      host.onWriteBlock = [&](std::int32_t block) {
        if (block == c.during)
          changeOnce();
      };
    }
    Batch batch = batchIn(dir.path(), {"a.sd", "b.sd"});
    EXPECT_EQ(batch.run(), 0);
    ASSERT_EQ(host.datasets.size(), 2u);
    EXPECT_EQ(headerSampleCount(host.datasets[0]), 4001);
    EXPECT_EQ(reportedMessage(0), "OK");
    EXPECT_EQ(host.datasets[0].blockSizes, (std::vector<std::int32_t>{1, 2000, 2000}));
    EXPECT_TRUE(sameBits(host.datasets[0].samples, expectedFloats(records, kUnit)));
    EXPECT_EQ(reportedMessage(1), "OK");
    EXPECT_TRUE(sameBits(host.datasets[1].samples, expectedFloats(next, kUnit)));
    expectNothingHeld();
  }
}

// Sparse files whose size needs more than 32 bits: the count is taken in 64 bits, so it
// does not wrap to the few records a 32-bit size would leave. After two blocks the hook cuts
// the file back to its header, so the test ends after a few reads with the first undelivered
// record in the message.
TEST_F(FaultTest, SparseFilesBeyondFourGiBAreCountedInSixtyFourBits) {
  struct Case {
    const char* label;
    std::uintmax_t size;
  };
  const Case cases[] = {
      {"4 GiB + 1000", (std::uintmax_t{1} << 32) + 1000},
      {"4 GiB + header + 3 records: 3 records in 32 bits", (std::uintmax_t{1} << 32) + 1069},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    const fs::path path = dir / "big.sd";
    const auto records = writeRecording(path, 4001, {}, 0, 41);
    truncateTo(path, c.size);
    const std::int64_t whole = std::int64_t(c.size - 1024) / 15;
    const std::int64_t expected =
        std::min<std::int64_t>(whole, std::numeric_limits<std::int32_t>::max());
    const auto shortBlock = static_cast<std::int32_t>(expected % 2000);
    ASSERT_GT(shortBlock, 0);

    RecordingHost& host = recordingHost();
    host.onWriteBlock = [&](std::int32_t block) {
      if (block == 1)
        truncateTo(path, 1024);
    };
    Batch batch = batchIn(dir.path(), {"big.sd"});
    EXPECT_EQ(batch.run(), 0);
    ASSERT_EQ(host.datasets.size(), 1u);
    EXPECT_EQ(headerSampleCount(host.datasets[0]), expected);
    EXPECT_EQ(host.datasets[0].blockSizes, (std::vector<std::int32_t>{shortBlock, 2000}));
    EXPECT_EQ(reportedMessage(0), "***ReadErr:" + std::to_string(shortBlock + 2000));
    EXPECT_TRUE(sameBits(host.datasets[0].samples,
                         expectedFloats(records, kUnit, 0, std::size_t(shortBlock) + 2000)));
    fs::remove(path);
    expectNothingHeld();
  }
}

}  // namespace
}  // namespace zarn::testing
