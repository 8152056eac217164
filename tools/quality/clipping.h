// Samples at the 24-bit limits, and the runs they form: consecutive samples of one stretch
// of continuous data at the same limit are one run.
#pragma once

#include <cstdint>
#include <span>

namespace zarn::quality {

struct Clipping {
  std::int64_t high = 0;  // samples at kHighestCount
  std::int64_t low = 0;   // samples at kLowestCount
  std::int64_t runs = 0;
  std::int64_t longestRun = 0;  // samples
  // The run under way: the limit and its length so far (0: none).
  std::int32_t runLimit = 0;
  std::int64_t runLength = 0;
};

void addClipping(Clipping& clipping, std::span<const std::int32_t> counts);
// The data stop being continuous: a run under way ends.
void endClippingStretch(Clipping& clipping);

}  // namespace zarn::quality
