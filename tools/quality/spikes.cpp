#include "spikes.h"

#include <algorithm>

namespace zarn::quality {
namespace {

std::int64_t magnitude(std::int64_t value) {
  return value < 0 ? -value : value;
}

void order(std::int32_t& a, std::int32_t& b) {
  const std::int32_t low = std::min(a, b);
  b = std::max(a, b);
  a = low;
}

// The median of five counts, by a sorting network.
std::int64_t medianOfFive(const std::int32_t* counts) {
  std::int32_t a = counts[0], b = counts[1], c = counts[2], d = counts[3], e = counts[4];
  order(a, b);
  order(d, e);
  order(c, e);
  order(c, d);
  order(a, d);
  order(a, c);
  order(b, e);
  order(b, d);
  order(b, c);
  return c;
}
static_assert(kSpikeHalfWindow == 5, "the medians of the half windows are of five counts");

// The median of the window's absolute deviations from its median.
std::int64_t localSpread(const std::int32_t* window) {
  std::array<std::int32_t, kSpikeWindow> sorted{};
  std::copy(window, window + kSpikeWindow, sorted.begin());
  std::sort(sorted.begin(), sorted.end());
  const std::int64_t median = sorted[kSpikeHalfWindow];
  std::array<std::int64_t, kSpikeWindow> deviations{};
  for (std::int32_t i = 0; i < kSpikeWindow; ++i) {
    deviations[i] = magnitude(sorted[i] - median);
  }
  const auto middle = deviations.begin() + kSpikeHalfWindow;
  std::nth_element(deviations.begin(), middle, deviations.end());
  return *middle;
}

void judgeBlock(Spikes& spikes) {
  if (spikes.departures.empty()) {
    return;
  }
  const auto middle = spikes.departures.begin() + spikes.departures.size() / 2;
  std::nth_element(spikes.departures.begin(), middle, spikes.departures.end());
  const std::int64_t blockSpread = *middle;
  for (const Spikes::Candidate& candidate : spikes.candidates) {
    // At most 10 x 2^32: no overflow.
    if (candidate.height > kSpikeFactor * blockSpread &&
        candidate.height > kSpikeFactor * localSpread(&spikes.counts[candidate.window])) {
      ++spikes.spikes;
      spikes.largest = std::max(spikes.largest, candidate.height);
    }
  }
  // The next block's first windows begin with the last counts of this one.
  const auto kept = std::min<std::size_t>(spikes.counts.size(), kSpikeWindow - 1);
  std::copy(spikes.counts.end() - kept, spikes.counts.end(), spikes.counts.begin());
  spikes.counts.resize(kept);
  spikes.departures.clear();
  spikes.candidates.clear();
}

// Judges the sample whose window ends with the last count, given the medians of the five
// counts before it and of the five after it.
void judgeCentre(Spikes& spikes, std::int64_t before, std::int64_t after) {
  const auto start = static_cast<std::int32_t>(spikes.counts.size()) - kSpikeWindow;
  const std::int64_t centre = spikes.counts[start + kSpikeHalfWindow];
  const std::int64_t fromBefore = centre - before;
  const std::int64_t fromAfter = centre - after;
  const std::int64_t smaller = std::min(magnitude(fromBefore), magnitude(fromAfter));
  const bool oneWay = (fromBefore > 0 && fromAfter > 0) || (fromBefore < 0 && fromAfter < 0);
  spikes.departures.push_back(smaller);
  if (oneWay && smaller > kSpikeFloorCounts) {
    spikes.candidates.push_back({smaller, start});
  }
  if (spikes.departures.size() == static_cast<std::size_t>(kSpikeBlock)) {
    judgeBlock(spikes);
  }
}

}  // namespace

Spikes startSpikes() {
  Spikes spikes;
  spikes.counts.reserve(kSpikeBlock + kSpikeWindow);
  spikes.departures.reserve(kSpikeBlock);
  return spikes;
}

void addSpikes(Spikes& spikes, std::span<const std::int32_t> counts) {
  for (const std::int32_t count : counts) {
    spikes.counts.push_back(count);
    const std::int64_t seen = ++spikes.seen;
    if (seen >= kSpikeHalfWindow) {
      spikes.medians[(seen - kSpikeHalfWindow) & 7] =
          medianOfFive(&spikes.counts[spikes.counts.size() - kSpikeHalfWindow]);
    }
    if (seen >= kSpikeWindow) {
      judgeCentre(spikes, spikes.medians[(seen - kSpikeWindow) & 7],
                  spikes.medians[(seen - kSpikeHalfWindow) & 7]);
    }
  }
}

void endSpikeStretch(Spikes& spikes) {
  judgeBlock(spikes);
  spikes.counts.clear();
  spikes.seen = 0;
}

}  // namespace zarn::quality
