// Spikes: single samples, or up to three together, far outside the samples on both sides
// of them, judged on integer counts alone, so the same samples always give the same spikes.
//
// For each sample with kSpikeHalfWindow samples on either side in one stretch of
// continuous data:
//   - its departure is its count minus the median of the kSpikeHalfWindow counts before it,
//     and its count minus the median of the kSpikeHalfWindow counts after it; when both have
//     the same sign the smaller magnitude is its height, else its height is 0 (the edge of
//     an event or a step in the data departs from one side only);
//   - the local spread is the median of the absolute deviations of the kSpikeWindow counts
//     centred on it from their median;
//   - the block spread is the upper median, over the sample's block, of the smaller
//     magnitude of each sample's two departures, whatever their signs: a stretch is cut into
//     blocks of kSpikeBlock judged samples from its start, the last one shorter;
//   - the sample is a spike when its height > kSpikeFactor x max(local spread, block spread)
//     and its height > kSpikeFloorCounts.
// The local spread keeps the peaks of an event, however large, from counting; the block
// spread keeps a window that happens to be quiet from making noise a spike; the floor keeps
// a dead or nearly dead channel's flicker of a few counts from counting. The first and last
// kSpikeHalfWindow samples of a stretch are not judged.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zarn::quality {

inline constexpr std::int32_t kSpikeHalfWindow = 5;
inline constexpr std::int32_t kSpikeWindow = 2 * kSpikeHalfWindow + 1;
inline constexpr std::int32_t kSpikeBlock = 1000;
inline constexpr std::int64_t kSpikeFactor = 10;
inline constexpr std::int64_t kSpikeFloorCounts = 100;

struct Spikes {
  std::int64_t spikes = 0;   // samples
  std::int64_t largest = 0;  // the greatest height of a spike, counts
  // The block under way: its counts with the kSpikeHalfWindow before and after (judged
  // sample j of the block is counts[j + kSpikeHalfWindow]), judged together once the block
  // is whole or the stretch ends. The rest is room for judging, kept to spare allocations:
  // the median of each five consecutive counts by the position of the first, and each
  // judged sample's smaller departure and height (in an order-keeping signed form).
  std::vector<std::int32_t> counts;
  std::vector<std::int32_t> medians;
  std::vector<float> narrowCounts;  // the same in float32, where they fit exactly
  std::vector<float> narrowMedians;
  std::vector<std::int32_t> departures;
  std::vector<std::int32_t> heights;  // the same form
};

Spikes startSpikes();
void addSpikes(Spikes& spikes, std::span<const std::int32_t> counts);
// The data stop being continuous: the block under way is judged, the window starts afresh.
void endSpikeStretch(Spikes& spikes);

}  // namespace zarn::quality
