#include "steim2_cases.h"

#include <algorithm>
#include <random>

namespace zarn::steim::testing {
namespace {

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

}  // namespace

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

const std::vector<PackingCase>& packingCases() {
  static const std::vector<PackingCase> cases{
      {"one_count", false, [](std::size_t) { return repeated(1, 12345); }},
      {"one_count_at_the_24_bit_minimum", false,
       [](std::size_t) { return repeated(1, kSmallest24); }},
      {"all_equal", false, [](std::size_t) { return repeated(20000, -777); }},
      {"alternating_24_bit_extremes", false,
       [](std::size_t) { return alternating(5000, kSmallest24, kLargest24); }},
      {"every_word_another_width", false, [](std::size_t) { return everyWordAnotherWidth(3000); }},
      {"records_filled_exactly", false,
       [](std::size_t frames) { return repeated(3 * fullRecordOf(frames), 42); }},
      {"one_count_past_full_records", false,
       [](std::size_t frames) { return repeated(2 * fullRecordOf(frames) + 1, 42); }},
      {"last_frame_partly_filled", false,
       [](std::size_t frames) { return repeated(fullRecordOf(frames) - 9, 42); }},
      {"random_walk_24_bit", false,
       [](std::size_t) { return randomWalk(300000, 1, 25, kSmallest24, kLargest24); }},
      {"random_walk_30_bit_differences", false,
       [](std::size_t) { return randomWalk(100000, 2, 30, kSmallest32, kLargest32); }},
      {"differences_at_the_30_bit_extremes", false,
       [](std::size_t) {
         std::vector<std::int32_t> counts{0};
         for (int i = 0; i < 1000; ++i) {
           counts.push_back(counts.back() + (i % 2 == 0 ? kLargest30 : kSmallest30));
         }
         return counts;
       }},
      // The step from the largest int32 to the smallest wraps to 1, and libmseed's decoding
      // wraps back.
      {"differences_that_wrap", true,
       [](std::size_t) { return alternating(1000, kLargest32, kSmallest32); }},
  };
  return cases;
}

}  // namespace zarn::steim::testing
