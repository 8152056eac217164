// A test over the counting file layer: each test starts from a plug-in just loaded, with the
// recording host installed and the counts cleared, and ends by checking that no file is left
// open and no buffer held.
#pragma once

#include <gtest/gtest.h>

#include "counting_file_input.h"
#include "import_harness.h"
#include "sd_fixture.h"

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

}  // namespace zarn::testing
