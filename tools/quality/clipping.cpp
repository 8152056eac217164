/*
 * Counts samples at the two 24-bit limits and the runs they form. The open run is kept in
 * Clipping, so it continues across blocks and calls until another count or endClippingStretch()
 * ends it.
 */
#include "clipping.h"

#include <algorithm>

#include "sample_runs.h"

namespace zarn::quality {

namespace {

// Blocks without a sample at a limit are passed over after one vectorised look.
constexpr std::size_t kClippingBlock = 256;

bool reachesLimit(std::span<const std::int32_t> counts) {
  std::uint32_t atLimit = 0;
  for (const std::int32_t count : counts) {
    // Non-short-circuit operators and no early exit keep the loop free of branches, so it can be
    // vectorised.
    atLimit |= static_cast<std::uint32_t>(count == kHighestCount) |
               static_cast<std::uint32_t>(count == kLowestCount);
  }
  return atLimit != 0;
}

void addClippingSamples(Clipping& clipping, std::span<const std::int32_t> counts) {
  for (const std::int32_t count : counts) {
    const bool clipped = count == kHighestCount || count == kLowestCount;
    if (!clipped) {
      clipping.runLength = 0;
      continue;
    }
    (count == kHighestCount ? clipping.high : clipping.low) += 1;
    // A jump from one limit to the other starts a new run: high, high, low gives two runs, the
    // longest of 2.
    if (clipping.runLength == 0 || clipping.runLimit != count) {
      ++clipping.runs;
      clipping.runLimit = count;
      clipping.runLength = 0;
    }
    ++clipping.runLength;
    clipping.longestRun = std::max(clipping.longestRun, clipping.runLength);
  }
}

}  // namespace

void addClipping(Clipping& clipping, std::span<const std::int32_t> counts) {
  while (!counts.empty()) {
    const auto block = counts.first(std::min(kClippingBlock, counts.size()));
    if (reachesLimit(block)) {
      addClippingSamples(clipping, block);
    } else {
      // A skipped block still ends a run left open by the block before.
      clipping.runLength = 0;
    }
    counts = counts.subspan(block.size());
  }
}

void endClippingStretch(Clipping& clipping) {
  clipping.runLength = 0;
}

}  // namespace zarn::quality
