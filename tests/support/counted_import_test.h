// A test over the counting file layer: each test starts from a plug-in just loaded, with the
// recording host installed and the counts cleared, and ends by checking that no file is left
// open and no buffer held.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "counting_file_input.h"
#include "import_harness.h"
#include "sd_fixture.h"
#include "tsheader/time_series_header.h"

namespace zarn::testing {

class CountedImportTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  void TearDown() override { expectNothingHeld(); }

  static void fresh() {
    loadWithRecordingHost();
    resetCountingFileInput();
  }
  static void expectNothingHeld() {
    const CountingFileInput& io = countingFileInput();
    EXPECT_EQ(io.openFiles(), 0) << "a file was left open";
    EXPECT_TRUE(io.heldMemory.empty()) << "a sample buffer was not released";
    EXPECT_EQ(io.releasesOfUnknownMemory, 0) << "memory released that was never obtained";
  }

  fixture::TempDir dir;
};

// Little-endian fields of the header a dataset was begun with.
inline std::int64_t headerInt64(const Dataset& dataset, std::int32_t offset) {
  std::int64_t value = 0;
  for (int i = 7; i >= 0; --i) {
    value = value << 8 | dataset.header[static_cast<std::size_t>(offset + i)];
  }
  return value;
}

inline std::uint32_t headerBits32(const Dataset& dataset, std::int32_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = value << 8 | dataset.header[static_cast<std::size_t>(offset + i)];
  }
  return value;
}

inline std::int64_t headerSampleCount(const Dataset& dataset) {
  return headerInt64(dataset, time_series_header::kSampleCount);
}

}  // namespace zarn::testing
