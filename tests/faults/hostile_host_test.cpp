// Hosts that refuse, stop or scribble: a service failing at every position of a batch, a
// callback stopping at every index, a host that writes over the buffers it is handed, and
// installs and shutdowns between batches. The batch stops exactly where its rules say, and
// every file it completes arrives whole.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "fault_harness.h"

namespace zarn::testing {
namespace {

namespace fx = fixture;

const std::array<float, 5> kUnit{1, 1, 1, 1, 1};

// Three recordings of 4001 records: each takes BeginDataset and three WriteBlocks, so a
// batch has twelve service calls that can fail.
class HostileHost : public FaultTest {
 protected:
  void SetUp() override {
    FaultTest::SetUp();
    for (int i = 0; i < 3; ++i) {
      records.push_back(writeRecording(dir / (std::to_string(i) + ".sd"), 4001, {}, 0, 50 + i));
    }
  }

  Batch threeFiles() {
    Batch batch = batchIn(dir.path(), {"0.sd", "1.sd", "2.sd"});
    batch.wantResult = true;
    return batch;
  }

  void expectWhole(std::size_t file) {
    const Dataset& dataset = recordingHost().datasets.at(file);
    EXPECT_EQ(dataset.blockSizes, (std::vector<std::int32_t>{1, 2000, 2000}));
    EXPECT_TRUE(sameBits(dataset.samples, expectedFloats(records[file], kUnit)));
  }

  std::vector<std::vector<fx::Record>> records;
};

TEST_F(HostileHost, AServiceFailingAtAnyPositionEndsTheBatchAfterThatFile) {
  const std::int32_t failures[] = {1, -1, std::numeric_limits<std::int32_t>::min(), 2};
  for (int position = 0; position < 12; ++position) {
    const std::size_t file = std::size_t(position / 4);
    const int call = position % 4;  // 0: BeginDataset, 1..3: the file's WriteBlocks
    const std::int32_t failure = failures[position % 4];
    SCOPED_TRACE(::testing::Message()
                 << "file " << file << ", call " << call << ", result " << failure);
    fresh();
    RecordingHost& host = recordingHost();
    host.batchResult = 77;
    // While the host works on a file, that file is the only one open, with its one block buffer.
    int mostOpen = 0;
    std::size_t mostHeld = 0;
    const auto sample = [&] {
      mostOpen = std::max(mostOpen, countingFileInput().openFiles());
      mostHeld = std::max(mostHeld, countingFileInput().heldMemory.size());
    };
    host.onBeginDataset = [&](std::uint8_t*, char*) { sample(); };
    host.onWriteBlock = [&](std::int32_t) { sample(); };
    if (call == 0) {
      host.beginDatasetResults.assign(file + 1, 0);
      host.beginDatasetResults[file] = failure;
    } else {
      host.writeBlockResults.assign(3 * file + std::size_t(call), 0);
      host.writeBlockResults.back() = failure;
    }
    Batch batch = threeFiles();
    EXPECT_EQ(batch.run(), 1);
    EXPECT_EQ(batch.resultOut, 77);
    EXPECT_EQ(countingFileInput().count(FileCall::open), int(file) + 1) << "a later file started";
    ASSERT_EQ(host.datasets.size(), file + 1);
    for (std::size_t done = 0; done <= file; ++done)
      expectWhole(done);
    ASSERT_EQ(host.progress.size(), file + 1) << "the failing file is still reported";
    EXPECT_EQ(host.progress.back().index, std::int32_t(file) + 1);
    EXPECT_EQ(host.progress.back().message, call == 0 ? "" : "OK");
    ASSERT_GE(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[host.calls.size() - 2], Call::endBatch);
    EXPECT_EQ(host.calls.back(), Call::getBatchResult);
    EXPECT_EQ(mostOpen, 1);
    EXPECT_EQ(mostHeld, 1u);
    expectNothingHeld();
  }
}

TEST_F(HostileHost, ACallbackStoppingAtAnyIndexEndsTheBatchThere) {
  fx::SdFields twoChannels;
  twoChannels.channelCount = 2;
  writeRecording(dir / "refused.sd", 3, twoChannels);
  Batch batch = batchIn(dir.path(), {"0.sd", "missing.sd", "refused.sd", "1.sd", "2.sd"});
  for (std::int32_t stop = 1; stop <= 5; ++stop) {
    SCOPED_TRACE(stop);
    fresh();
    recordingHost().stopAtProgress = stop;
    EXPECT_EQ(batch.run(), 0) << "a stop asked for is not a failure";
    EXPECT_EQ(countingFileInput().count(FileCall::open), stop);
    ASSERT_EQ(recordingHost().progress.size(), std::size_t(stop));
    EXPECT_EQ(recordingHost().progress.back().index, stop);
    EXPECT_EQ(recordingHost().calls.back(), Call::endBatch);
    for (std::size_t i = 0; i < recordingHost().datasets.size(); ++i)
      expectWhole(i);
    expectNothingHeld();
  }
}

WriteBlockProc recordedWriteBlock = nullptr;

// Records the block, then spoils all of it.
std::int32_t KOB_CDECL scribblingWriteBlock(float* block, std::int32_t channels,
                                            std::int32_t samples) {
  const std::int32_t result = recordedWriteBlock(block, channels, samples);
  std::fill_n(block, 5 * samples, std::numeric_limits<float>::quiet_NaN());
  return result;
}

// A host may write anything into the buffers it is handed while it holds them. Nothing of
// it may reach the next file or the next block.
TEST_F(HostileHost, WhatTheHostWritesIntoItsBuffersStaysWithThatCall) {
  RecordingHost& host = recordingHost();
  int datasetsSeen = 0;
  host.writeReply = false;
  host.onBeginDataset = [&](std::uint8_t* header, char* reply) {
    if (datasetsSeen++ == 0) {
      std::fill_n(header, 2048, std::uint8_t{0xEE});
      std::fill_n(reply, 512, 'R');
    }
  };
  auto table = host.table();
  recordedWriteBlock = reinterpret_cast<WriteBlockProc>(table[2]);
  table[2] = reinterpret_cast<HostProcedure>(&scribblingWriteBlock);
  ASSERT_EQ(KOB_Init(1, table.data(), 19), 0);
  Batch batch = threeFiles();
  EXPECT_EQ(batch.run(), 0);
  ASSERT_EQ(host.datasets.size(), 3u);
  EXPECT_EQ(reportedMessage(0), std::string(128, 'R'));
  EXPECT_EQ(reportedMessage(1), "") << "the second file's reply buffer starts blank again";
  EXPECT_EQ(host.datasets[0].header, host.datasets[1].header)
      << "the second header is rebuilt whole, not patched over the host's bytes";
  for (std::size_t file = 0; file < 3; ++file)
    expectWhole(file);
}

TEST_F(HostileHost, InstallsAndShutdownsBetweenBatchesKeepEveryBatchWhole) {
  const auto table = recordingHost().table();
  for (std::int32_t round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    resetRecordingHost();
    resetCountingFileInput();
    ASSERT_EQ(KOB_Init(1, table.data(), 12 + round), 0);
    Batch reported = threeFiles();
    EXPECT_EQ(reported.run(), 0);
    EXPECT_EQ(recordingHost().progress.size(), 3u);
    KOB_Shutdown();
    KOB_Shutdown();
    EXPECT_EQ(KOB_Init(0, table.data(), 19), 1);  // refused: the earlier services stay
    Batch quiet = threeFiles();
    quiet.withCallback = false;
    EXPECT_EQ(quiet.run(), 0);
    EXPECT_EQ(recordingHost().progress.size(), 3u) << "no callback after KOB_Shutdown";
    ASSERT_EQ(recordingHost().datasets.size(), 6u);
    for (std::size_t file = 0; file < 3; ++file) {
      EXPECT_TRUE(sameBits(recordingHost().datasets[file].samples,
                           recordingHost().datasets[file + 3].samples));
      expectWhole(file);
    }
    expectNothingHeld();
  }
}

TEST_F(HostileHost, ImportBeforeAnyInstallOpensNothing) {
  moduleState = ModuleState{};  // as loaded: every service slot null
  resetRecordingHost();
  Batch batch = threeFiles();
  EXPECT_EQ(batch.run(), 1);
  EXPECT_EQ(batch.resultOut, -12345);
  EXPECT_TRUE(recordingHost().calls.empty());
  EXPECT_TRUE(countingFileInput().events.empty()) << "no file opened, no buffer obtained";
  EXPECT_EQ(KOB_Import(nullptr), 1);
}

}  // namespace
}  // namespace zarn::testing
