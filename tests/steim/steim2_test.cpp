// Our Steim-2 frames against libmseed's: the same counts packed by msr_pack and by each of our
// encoders, record by record, must give the same bytes and sample counts, and libmseed must
// decode ours back into exactly the counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "libmseed_steim2.h"
#include "steim2_frames.h"

namespace zarn::steim::testing {
namespace {

constexpr std::int32_t kSmallest24 = -(1 << 23);
constexpr std::int32_t kLargest24 = (1 << 23) - 1;
constexpr std::int32_t kLargest30 = (1 << 29) - 1;
constexpr std::int32_t kSmallest30 = -(1 << 29);
constexpr std::int32_t kSmallest32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kLargest32 = std::numeric_limits<std::int32_t>::max();

// Record lengths whose data areas hold 1, 7 and 63 frames.
constexpr int kRecordLengths[] = {128, 512, 4096};

// The most counts a record of `frames` frames takes: seven differences in every data word.
std::size_t fullRecordOf(std::size_t frames) {
  return 7 * (15 * frames - 2);
}

std::vector<std::int32_t> repeated(std::size_t count, std::int32_t value) {
  return std::vector<std::int32_t>(count, value);
}

std::vector<std::int32_t> alternating(std::size_t count, std::int32_t low, std::int32_t high) {
  std::vector<std::int32_t> counts(count);
  for (std::size_t i = 0; i < count; ++i) {
    counts[i] = i % 2 == 0 ? low : high;
  }
  return counts;
}

// Word after word of another kind: for each of 7 x 4, 6 x 5, ..., 1 x 30 bits and back, a
// group of that many differences at the extremes of that width, each turned towards zero so
// the counts stay in the 24-bit range. A group's first difference fits no narrower width, so
// every word takes exactly one group.
std::vector<std::int32_t> everyWordAnotherWidth(std::size_t words) {
  struct Group {
    int count;
    int bits;
  };
  const Group groups[] = {{7, 4},  {6, 5},  {5, 6},  {4, 8}, {3, 10}, {2, 15},
                          {1, 24}, {2, 15}, {3, 10}, {4, 8}, {5, 6},  {6, 5}};
  std::vector<std::int32_t> counts{0};
  for (std::size_t w = 0; w < words; ++w) {
    const Group group = groups[w % std::size(groups)];
    for (int i = 0; i < group.count; ++i) {
      const std::int32_t half = std::int32_t{1} << (group.bits - 1);
      counts.push_back(counts.back() + (counts.back() > 0 ? -half : half - 1));
    }
  }
  return counts;
}

// A random walk whose step widths change in runs, as quiet stretches and events alternate.
std::vector<std::int32_t> randomWalk(std::size_t count, std::uint32_t seed, int widestBits,
                                     std::int32_t smallest, std::int32_t largest) {
  std::mt19937 random(seed);
  std::vector<std::int32_t> counts;
  std::int64_t value = 0;
  int bits = 4;
  while (counts.size() < count) {
    if (random() % 16 == 0) {
      bits = 1 + static_cast<int>(random() % static_cast<std::uint32_t>(widestBits));
    }
    const std::int64_t half = std::int64_t{1} << (bits - 1);
    const std::int64_t step = static_cast<std::int64_t>(random() % (2 * half)) - half;
    value = std::clamp<std::int64_t>(value + step, smallest, largest);
    counts.push_back(static_cast<std::int32_t>(value));
  }
  return counts;
}

struct PackingCase {
  std::string name;
  std::function<std::vector<std::int32_t>(std::size_t frames)> counts;
};

const PackingCase kPackingCases[] = {
    {"one_count", [](std::size_t) { return repeated(1, 12345); }},
    {"one_count_at_the_24_bit_minimum", [](std::size_t) { return repeated(1, kSmallest24); }},
    {"all_equal", [](std::size_t) { return repeated(20000, -777); }},
    {"alternating_24_bit_extremes",
     [](std::size_t) { return alternating(5000, kSmallest24, kLargest24); }},
    {"every_word_another_width", [](std::size_t) { return everyWordAnotherWidth(3000); }},
    {"records_filled_exactly",
     [](std::size_t frames) { return repeated(3 * fullRecordOf(frames), 42); }},
    {"one_count_past_full_records",
     [](std::size_t frames) { return repeated(2 * fullRecordOf(frames) + 1, 42); }},
    {"last_frame_partly_filled",
     [](std::size_t frames) { return repeated(fullRecordOf(frames) - 9, 42); }},
    {"random_walk_24_bit",
     [](std::size_t) { return randomWalk(300000, 1, 25, kSmallest24, kLargest24); }},
    {"random_walk_30_bit_differences",
     [](std::size_t) { return randomWalk(100000, 2, 30, kSmallest32, kLargest32); }},
    {"differences_at_the_30_bit_extremes",
     [](std::size_t) {
       std::vector<std::int32_t> counts{0};
       for (int i = 0; i < 1000; ++i) {
         counts.push_back(counts.back() + (i % 2 == 0 ? kLargest30 : kSmallest30));
       }
       return counts;
     }},
    // The step from the largest int32 to the smallest wraps to 1, and libmseed's decoding
    // wraps back.
    {"differences_that_wrap",
     [](std::size_t) { return alternating(1000, kLargest32, kSmallest32); }},
};

struct Encoder {
  std::string name;
  Steim2Encoder encode;
};

const Encoder kEncoders[] = {{"scalar", packSteim2Scalar}, {"fast", packSteim2}};

TEST(Steim2Packing, MatchesLibmseedByteForByteAndDecodesExactly) {
  for (const int recordLength : kRecordLengths) {
    const std::size_t frames = libmseedFrameRoom(recordLength);
    ASSERT_GT(frames, 0u) << recordLength;
    for (const PackingCase& packingCase : kPackingCases) {
      const std::vector<std::int32_t> counts = packingCase.counts(frames);
      const auto records = libmseedRecords(counts, recordLength);
      ASSERT_TRUE(records) << packingCase.name << ", records of " << recordLength;
      for (const Encoder& encoder : kEncoders) {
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
    for (const Encoder& encoder : kEncoders) {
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
  for (const Encoder& encoder : kEncoders) {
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
