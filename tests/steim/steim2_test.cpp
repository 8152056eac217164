// Our Steim-2 frames against libmseed's: the same counts packed by msr_pack and by each of our
// encoders, record by record, must give the same bytes and sample counts, and libmseed must
// decode ours back into exactly the counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "libmseed_steim2.h"
#include "steim2_cases.h"
#include "steim2_frames.h"

namespace zarn::steim::testing {
namespace {

// Record lengths whose data areas hold 1, 7 and 63 frames.
constexpr int kRecordLengths[] = {128, 512, 4096};

TEST(Steim2Packing, MatchesLibmseedByteForByteAndDecodesExactly) {
  for (const int recordLength : kRecordLengths) {
    const std::size_t frames = libmseedFrameRoom(recordLength);
    ASSERT_GT(frames, 0u) << recordLength;
    for (const PackingCase& packingCase : packingCases()) {
      const std::vector<std::int32_t> counts = packingCase.counts(frames);
      const auto records = libmseedRecords(counts, recordLength);
      ASSERT_TRUE(records) << packingCase.name << ", records of " << recordLength;
      for (const NamedEncoder& encoder : encodersUnderTest()) {
        EXPECT_EQ(differenceFromLibmseed(counts, *records, encoder.encode), "")
            << packingCase.name << ", " << encoder.name << ", records of " << recordLength;
      }
    }
  }
}

// A difference no Steim-2 word holds: libmseed refuses the counts, ours say which count.
TEST(Steim2Packing, RefusesADifferenceWiderThan30Bits) {
  struct RefusedCase {
    std::string name;
    std::vector<std::int32_t> counts;
    std::int32_t previous;
    std::size_t refusedAt;
  };
  const RefusedCase cases[] = {
      {"one_past_the_largest", {0, 0, kLargest30 + 1}, 0, 2},
      {"one_past_the_smallest", {0, 5, 5 + kSmallest30 - 1}, 0, 2},
      {"the_first_difference", {kLargest30 + 1, 0}, 0, 0},
      {"after_seven_narrow_ones", {1, 2, 3, 4, 5, 6, 7, kSmallest32}, 1, 7},
  };
  for (const RefusedCase& refused : cases) {
    if (refused.previous == refused.counts[0]) {
      EXPECT_FALSE(libmseedRecords(refused.counts, 4096)) << refused.name;
    }
    for (const NamedEncoder& encoder : encodersUnderTest()) {
      std::vector<std::uint8_t> frames(4 * kFrameBytes, 0xA5);
      const Steim2Packing packing = encoder.encode(refused.counts, refused.previous, frames);
      EXPECT_EQ(packing.status, Steim2Status::differenceTooWide)
          << refused.name << ", " << encoder.name;
      EXPECT_EQ(packing.samples, refused.refusedAt) << refused.name << ", " << encoder.name;
      EXPECT_EQ(std::count(frames.begin(), frames.end(), 0), std::ssize(frames))
          << refused.name << ", " << encoder.name << ": the frames are not left half written";
    }
  }
}

// Room for no frame is refused; bytes past the last whole frame are zeroed, not left.
TEST(Steim2Packing, TakesWholeFramesOfTheRoomOnly) {
  const std::vector<std::int32_t> counts = randomWalk(2000, 3, 12, kSmallest24, kLargest24);
  for (const NamedEncoder& encoder : encodersUnderTest()) {
    std::vector<std::uint8_t> tooSmall(kFrameBytes - 1, 0xA5);
    EXPECT_EQ(encoder.encode(counts, 0, tooSmall).status, Steim2Status::noRoom) << encoder.name;

    std::vector<std::uint8_t> wholeFrames(2 * kFrameBytes);
    std::vector<std::uint8_t> withTail(2 * kFrameBytes + 17, 0xA5);
    const Steim2Packing whole = encoder.encode(counts, 0, wholeFrames);
    const Steim2Packing tailed = encoder.encode(counts, 0, withTail);
    EXPECT_EQ(tailed.samples, whole.samples) << encoder.name;
    EXPECT_TRUE(std::equal(wholeFrames.begin(), wholeFrames.end(), withTail.begin()))
        << encoder.name;
    EXPECT_EQ(std::count(withTail.begin() + 2 * kFrameBytes, withTail.end(), 0), 17)
        << encoder.name;
  }
}

}  // namespace
}  // namespace zarn::steim::testing
