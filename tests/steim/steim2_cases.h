// The counts the Steim-2 encoders are held to libmseed's with: a table of cases, each made
// for the room of the records it will be packed into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace zarn::steim::testing {

constexpr std::int32_t kSmallest24 = -(1 << 23);
constexpr std::int32_t kLargest24 = (1 << 23) - 1;
constexpr std::int32_t kLargest30 = (1 << 29) - 1;
constexpr std::int32_t kSmallest30 = -(1 << 29);
constexpr std::int32_t kSmallest32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kLargest32 = std::numeric_limits<std::int32_t>::max();

struct PackingCase {
  std::string name;
  // Whether a difference wraps around the int32 range, which only wrapping decoders follow.
  bool wrapsAround;
  std::function<std::vector<std::int32_t>(std::size_t frames)> counts;
};

const std::vector<PackingCase>& packingCases();

// A random walk whose step widths (1 to `widestBits` bits) change in runs, as quiet stretches
// and events alternate, clamped to [smallest, largest].
std::vector<std::int32_t> randomWalk(std::size_t count, std::uint32_t seed, int widestBits,
                                     std::int32_t smallest, std::int32_t largest);

}  // namespace zarn::steim::testing
