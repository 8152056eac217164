// The entry points' own rules: which host tables are installed, the description record, and
// the calls that must leave everything alone.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <vector>

#include "guarded_pages.h"
#include "import_harness.h"

namespace zarn::testing {
namespace {

// Distinct fake procedures, never called: entry k of a table is k + base.
std::vector<HostProcedure> fakeTable(int entries, std::uintptr_t base) {
  std::vector<HostProcedure> table;
  for (int k = 1; k <= entries; ++k) {
    table.push_back(reinterpret_cast<HostProcedure>(base + static_cast<std::uintptr_t>(k)));
  }
  return table;
}

std::uintptr_t slotValue(int slot) {
  return reinterpret_cast<std::uintptr_t>(moduleState.hostTable.slot(slot));
}

class Boundary : public ::testing::Test {
 protected:
  void SetUp() override {
    moduleState = ModuleState{};
    resetRecordingHost();
  }
};

TEST_F(Boundary, InstallAcceptsVersionOneWithTwelveOrMoreEntries) {
  struct Case {
    std::int32_t version;
    std::int32_t count;
    std::int32_t result;
    int slotsFilled;
  };
  const Case cases[] = {
      {1, 12, 0, 12},       {1, 13, 0, 13}, {1, 19, 0, 19}, {1, 20, 0, 19},
      {1, 1000, 0, 19},     {1, 11, 1, 0},  {1, 0, 1, 0},   {1, -1, 1, 0},
      {1, INT32_MIN, 1, 0}, {0, 19, 1, 0},  {2, 19, 1, 0},  {-1, 19, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "version " << c.version << " count " << c.count);
    moduleState = ModuleState{};
    // Exactly 19 entries in guarded memory: a larger count must not read a 20th.
    GuardedPages memory(19 * sizeof(HostProcedure));
    std::uint8_t* const entries = memory.endingAfter(19 * sizeof(HostProcedure));
    const auto table = fakeTable(19, 0x1000);
    std::memcpy(entries, table.data(), 19 * sizeof(HostProcedure));
    EXPECT_EQ(KOB_Init(c.version, reinterpret_cast<const HostProcedure*>(entries), c.count),
              c.result);
    EXPECT_EQ(moduleState.hostTable.initialised, c.result == 0 ? -1 : 0);
    for (int slot = 1; slot <= 19; ++slot) {
      EXPECT_EQ(slotValue(slot), slot <= c.slotsFilled ? 0x1000u + slot : 0u) << "slot " << slot;
    }
  }
}

TEST_F(Boundary, LaterInstallsKeepWhatTheyDoNotWrite) {
  const auto first = fakeTable(19, 0x1000);
  const auto second = fakeTable(12, 0x2000);
  ASSERT_EQ(KOB_Init(1, first.data(), 19), 0);
  ASSERT_EQ(KOB_Init(1, second.data(), 12), 0);
  for (int slot = 1; slot <= 19; ++slot) {
    EXPECT_EQ(slotValue(slot), (slot <= 12 ? 0x2000u : 0x1000u) + slot) << "slot " << slot;
  }
  // Refusals of every kind clear the flag and write no slot.
  EXPECT_EQ(KOB_Init(1, second.data(), 11), 1);
  EXPECT_EQ(KOB_Init(2, first.data(), 19), 1);
  EXPECT_EQ(KOB_Init(1, nullptr, 19), 1);
  EXPECT_EQ(moduleState.hostTable.initialised, 0);
  for (int slot = 1; slot <= 19; ++slot) {
    EXPECT_EQ(slotValue(slot), (slot <= 12 ? 0x2000u : 0x1000u) + slot) << "slot " << slot;
  }
}

TEST_F(Boundary, ImportAfterARefusedInstallUsesTheEarlierServices) {
  fixture::TempDir dir;
  const auto records = writeRecording(dir / "a.sd", 3);
  const auto table = recordingHost().table();
  ASSERT_EQ(KOB_Init(1, table.data(), 19), 0);
  const auto junk = fakeTable(5, 0x3000);
  ASSERT_EQ(KOB_Init(1, junk.data(), 5), 1);
  Batch batch = batchIn(dir.path(), {"a.sd"});
  EXPECT_EQ(batch.run(), 0);
  EXPECT_EQ(recordingHost().calls,
            (std::vector<Call>{Call::beginBatch, Call::beginDataset, Call::writeBlock,
                               Call::progress, Call::endBatch}));
}

TEST_F(Boundary, ImportWithoutTheServicesItNeedsCallsNothing) {
  fixture::TempDir dir;
  writeRecording(dir / "a.sd", 3);
  // Never installed: every slot null.
  Batch batch = batchIn(dir.path(), {"a.sd"});
  EXPECT_EQ(batch.run(), 1);
  EXPECT_TRUE(recordingHost().calls.empty());
  // A table whose GetBatchResult slot is null: fine without resultOut, refused with it.
  auto table = recordingHost().table();
  table[8] = nullptr;
  ASSERT_EQ(KOB_Init(1, table.data(), 19), 0);
  batch.wantResult = true;
  EXPECT_EQ(batch.run(), 1);
  EXPECT_TRUE(recordingHost().calls.empty());
  EXPECT_EQ(batch.resultOut, -12345);
  batch.wantResult = false;
  EXPECT_EQ(batch.run(), 0);
  EXPECT_EQ(recordingHost().datasets.size(), 1u);
}

TEST_F(Boundary, NullRequestCallsNothing) {
  const auto table = recordingHost().table();
  ASSERT_EQ(KOB_Init(1, table.data(), 19), 0);
  EXPECT_EQ(KOB_Import(nullptr), 1);
  EXPECT_TRUE(recordingHost().calls.empty());
}

// The record as the host reads it: little-endian integers and pointers of the platform's
// width, in the order of the layout; 32 bytes on the 32-bit plug-in.
std::vector<std::uint8_t> expectedInfoImage(const void* name, const void* shortName,
                                            const void* filter, const void* vendor) {
  std::vector<std::uint8_t> image;
  const auto put = [&image](std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
      image.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  const auto pointer = [&put](const void* p) {
    put(reinterpret_cast<std::uintptr_t>(p), static_cast<int>(sizeof(void*)));
  };
  put(32, 4);
  put(1, 4);
  pointer(name);
  pointer(shortName);
  pointer(filter);
  pointer(vendor);
  put(96, 4);
  put(0, 4);
  return image;
}

TEST_F(Boundary, GetInfoFillsEveryByteOfTheDescription) {
  PluginInfo info;
  std::memset(&info, 0xCD, sizeof info);
  EXPECT_EQ(KOB_GetInfo(&info), 0);  // before any KOB_Init
  std::vector<std::uint8_t> bytes(sizeof info);
  std::memcpy(bytes.data(), &info, sizeof info);
  EXPECT_EQ(bytes, expectedInfoImage(info.name, info.shortName, info.fileFilter, info.vendorName));
  if (sizeof(void*) == 4) {
    EXPECT_EQ(bytes.size(), 32u);
  }
  EXPECT_STREQ(info.name, "ZARN");
  EXPECT_STREQ(info.shortName, "ZARN");
  EXPECT_STREQ(info.vendorName, "ZARN");
  EXPECT_STREQ(info.fileFilter, "ZARN-01,02,03 SDfiles(*.sd)|*.sd;*.sd1|");
  EXPECT_EQ(std::strlen(info.fileFilter), 39u);
  // Three separate texts, the same ones on every call.
  EXPECT_NE(info.name, info.shortName);
  EXPECT_NE(info.name, info.vendorName);
  EXPECT_NE(info.shortName, info.vendorName);
  PluginInfo again;
  std::memset(&again, 0x00, sizeof again);
  EXPECT_EQ(KOB_GetInfo(&again), 0);
  EXPECT_EQ(std::memcmp(&info, &again, sizeof info), 0);
  EXPECT_EQ(KOB_GetInfo(nullptr), 0);
}

TEST_F(Boundary, ProbeAndShutdownTouchOnlyWhatTheyShould) {
  EXPECT_EQ(KOB_Probe(nullptr, nullptr, 0, nullptr, nullptr), 0);
  // Arguments in memory that faults on any access.
  GuardedPages pages(0);
  void* const none = pages.endingAfter(0);
  EXPECT_EQ(KOB_Probe(none, none, -1, none, none), 0);

  const auto table = recordingHost().table();
  ASSERT_EQ(KOB_Init(1, table.data(), 19), 0);
  moduleState.abortRequested = -1;
  moduleState.progressCallback = &recordProgress;
  moduleState.callbackUserData = &moduleState;
  moduleState.haveCallback = -1;
  const ModuleState before = moduleState;
  for (int time = 0; time < 2; ++time) {
    EXPECT_EQ(KOB_Shutdown(), 0);
    EXPECT_EQ(moduleState.progressCallback, nullptr);
    EXPECT_EQ(moduleState.callbackUserData, nullptr);
    EXPECT_EQ(moduleState.haveCallback, 0);
    EXPECT_EQ(moduleState.abortRequested, -1);
    EXPECT_EQ(moduleState.hostTable.initialised, -1);
    EXPECT_EQ(moduleState.hostTable.slots, before.hostTable.slots);
  }
  // The host table stays installed: a later batch works as before.
  fixture::TempDir dir;
  writeRecording(dir / "a.sd", 1);
  Batch batch = batchIn(dir.path(), {"a.sd"});
  EXPECT_EQ(batch.run(), 0);
  EXPECT_EQ(recordingHost().datasets.size(), 1u);
}

}  // namespace
}  // namespace zarn::testing
