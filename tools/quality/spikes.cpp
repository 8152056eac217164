#include "spikes.h"

#include <algorithm>

namespace zarn::quality {
namespace {

std::int64_t magnitude(std::int64_t value) {
  return value < 0 ? -value : value;
}

// The median of the sorted window and the median of its absolute deviations from it, the
// kSpikeHalfWindow + 1-th smallest, found walking outwards from the middle.
std::int64_t localSpread(const std::array<std::int32_t, kSpikeWindow>& sorted) {
  const std::int64_t median = sorted[kSpikeHalfWindow];
  std::int32_t below = kSpikeHalfWindow - 1;
  std::int32_t above = kSpikeHalfWindow + 1;
  std::int64_t deviation = 0;  // the median's own
  for (std::int32_t taken = 1; taken <= kSpikeHalfWindow; ++taken) {
    const std::int64_t down = below >= 0 ? median - sorted[below] : -1;
    const std::int64_t up = above < kSpikeWindow ? sorted[above] - median : -1;
    if (up < 0 || (down >= 0 && down <= up)) {
      deviation = down;
      --below;
    } else {
      deviation = up;
      ++above;
    }
  }
  return deviation;
}

// The window's counts in arrival order, oldest first.
std::array<std::int32_t, kSpikeWindow> inOrder(const Spikes& spikes) {
  std::array<std::int32_t, kSpikeWindow> ordered{};
  for (std::int32_t i = 0; i < kSpikeWindow; ++i) {
    ordered[i] = spikes.recent[(spikes.oldest + i) % kSpikeWindow];
  }
  return ordered;
}

std::int64_t medianOfHalf(const std::int32_t* counts) {
  std::array<std::int32_t, kSpikeHalfWindow> half{};
  std::copy(counts, counts + kSpikeHalfWindow, half.begin());
  const auto middle = half.begin() + kSpikeHalfWindow / 2;
  std::nth_element(half.begin(), middle, half.end());
  return *middle;
}

// How far the centre stands out from both sides in one direction; 0 when it does not.
std::int64_t heightOf(const std::array<std::int32_t, kSpikeWindow>& ordered) {
  const std::int64_t centre = ordered[kSpikeHalfWindow];
  const std::int64_t fromBefore = centre - medianOfHalf(ordered.data());
  const std::int64_t fromAfter = centre - medianOfHalf(ordered.data() + kSpikeHalfWindow + 1);
  if ((fromBefore > 0 && fromAfter > 0) || (fromBefore < 0 && fromAfter < 0)) {
    return std::min(magnitude(fromBefore), magnitude(fromAfter));
  }
  return 0;
}

void judgeBlock(Spikes& spikes) {
  if (spikes.distances.empty()) {
    return;
  }
  spikes.scratch.assign(spikes.distances.begin(), spikes.distances.end());
  const auto middle = spikes.scratch.begin() + spikes.scratch.size() / 2;
  std::nth_element(spikes.scratch.begin(), middle, spikes.scratch.end());
  const std::int64_t blockSpread = *middle;
  for (std::size_t i = 0; i < spikes.heights.size(); ++i) {
    const std::int64_t height = spikes.heights[i];
    // At most 10 x 2^32: no overflow.
    const std::int64_t bound = kSpikeFactor * std::max(spikes.spreads[i], blockSpread);
    if (height > bound && height > kSpikeFloorCounts) {
      ++spikes.spikes;
      spikes.largest = std::max(spikes.largest, height);
    }
  }
  spikes.distances.clear();
  spikes.spreads.clear();
  spikes.heights.clear();
}

// Puts `count` into the sorted window, in place of `leaving` when the window is full.
void replaceSorted(Spikes& spikes, std::int32_t leaving, std::int32_t count, bool full) {
  auto& sorted = spikes.sorted;
  std::int32_t size = spikes.filled;
  if (full) {
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), leaving);
    std::copy(at + 1, sorted.end(), at);
    size = kSpikeWindow - 1;
  }
  const auto end = sorted.begin() + size;
  const auto at = std::upper_bound(sorted.begin(), end, count);
  std::copy_backward(at, end, end + 1);
  *at = count;
}

void addOne(Spikes& spikes, std::int32_t count) {
  if (spikes.filled == kSpikeWindow) {
    replaceSorted(spikes, spikes.recent[spikes.oldest], count, true);
    spikes.recent[spikes.oldest] = count;
    spikes.oldest = (spikes.oldest + 1) % kSpikeWindow;
  } else {
    replaceSorted(spikes, 0, count, false);
    spikes.recent[spikes.filled] = count;
    ++spikes.filled;
    if (spikes.filled < kSpikeWindow) {
      return;
    }
  }
  const std::array<std::int32_t, kSpikeWindow> ordered = inOrder(spikes);
  spikes.distances.push_back(
      magnitude(std::int64_t{ordered[kSpikeHalfWindow]} - spikes.sorted[kSpikeHalfWindow]));
  spikes.spreads.push_back(localSpread(spikes.sorted));
  spikes.heights.push_back(heightOf(ordered));
  if (spikes.heights.size() == static_cast<std::size_t>(kSpikeBlock)) {
    judgeBlock(spikes);
  }
}

}  // namespace

Spikes startSpikes() {
  Spikes spikes;
  spikes.distances.reserve(kSpikeBlock);
  spikes.spreads.reserve(kSpikeBlock);
  spikes.heights.reserve(kSpikeBlock);
  spikes.scratch.reserve(kSpikeBlock);
  return spikes;
}

void addSpikes(Spikes& spikes, std::span<const std::int32_t> counts) {
  for (const std::int32_t count : counts) {
    addOne(spikes, count);
  }
}

void endSpikeStretch(Spikes& spikes) {
  judgeBlock(spikes);
  spikes.filled = 0;
  spikes.oldest = 0;
}

}  // namespace zarn::quality
