#include "clipping.h"

#include <algorithm>

#include "sample_runs.h"

namespace zarn::quality {

void addClipping(Clipping& clipping, std::span<const std::int32_t> counts) {
  for (const std::int32_t count : counts) {
    const bool clipped = count == kHighestCount || count == kLowestCount;
    if (!clipped) {
      clipping.runLength = 0;
      continue;
    }
    (count == kHighestCount ? clipping.high : clipping.low) += 1;
    if (clipping.runLength == 0 || clipping.runLimit != count) {
      ++clipping.runs;
      clipping.runLimit = count;
      clipping.runLength = 0;
    }
    ++clipping.runLength;
    clipping.longestRun = std::max(clipping.longestRun, clipping.runLength);
  }
}

void endClippingStretch(Clipping& clipping) {
  clipping.runLength = 0;
}

}  // namespace zarn::quality
