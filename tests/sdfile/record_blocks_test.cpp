// The block reading on its own: the blocks a sink gets, and a sink that ends the reading,
// after which nothing more is read and the buffer is released.
#include "sdfile/record_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "counting_file_input.h"
#include "sd_fixture.h"
#include "sdfile/recording_reader.h"

namespace zarn::testing {
namespace {

namespace fx = fixture;

struct Received {
  std::vector<std::int32_t> blocks;  // records of each block the sink got
  int stopAfter = -1;                // blocks after which the sink ends the reading; -1: never
};

bool receive(void* receiver, float*, const std::uint8_t*, std::int32_t records) {
  auto& received = *static_cast<Received*>(receiver);
  received.blocks.push_back(records);
  return static_cast<int>(received.blocks.size()) != received.stopAfter;
}

TEST(RecordBlocks, ASinkThatEndsTheReadingGetsNoMoreAndNothingIsHeld) {
  struct Case {
    const char* what;
    int stopAfter;
    std::vector<std::int32_t> blocks;
    Delivery outcome;
    std::int32_t delivered;
    std::vector<std::int64_t> reads;  // after the header
  };
  const std::vector<Case> cases = {
      {"goes on", -1, {1, 2000, 2000}, Delivery::complete, 4001, {15, 30000, 30000}},
      {"ends after the short block", 1, {1}, Delivery::stopped, 1, {15}},
      {"ends after the first full block", 2, {1, 2000}, Delivery::stopped, 2001, {15, 30000}},
      {"ends with the last block", 3, {1, 2000, 2000}, Delivery::stopped, 4001, {15, 30000, 30000}},
  };
  fx::TempDir dir;
  fx::writeBytes(dir / "a.sd", fx::makeFile(fx::SdFields{}, fx::makeRecords(4001, 3)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetCountingFileInput();
    platform::InputFile file;
    ZARN02_HEAD sdHeader;
    SdLayout layout;
    ASSERT_EQ(openRecording((dir / "a.sd").string(), file, sdHeader, layout), SdOpening::opened);
    Received received;
    received.stopAfter = c.stopAfter;
    const DeliveryResult result = readRecordBlocks(
        file, layout.recordCount, channelFactors(sdHeader), RawRecords::kept, {receive, &received});
    platform::closeInput(file);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.firstUndelivered, c.delivered);
    EXPECT_EQ(received.blocks, c.blocks);
    std::vector<std::int64_t> reads = countingFileInput().readSizes();
    ASSERT_FALSE(reads.empty());
    reads.erase(reads.begin());  // the header
    EXPECT_EQ(reads, c.reads);
    EXPECT_TRUE(countingFileInput().heldMemory.empty());
    EXPECT_EQ(countingFileInput().openFiles(), 0);
  }
}

}  // namespace
}  // namespace zarn::testing
