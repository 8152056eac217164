// Spikes: single samples (or a few together) far outside the samples around them, judged
// on integer counts alone, so the same samples always give the same spikes.
//
// For each sample with kSpikeHalfWindow samples on either side in one stretch of
// continuous data:
//   - the residual r is the count minus the median of the kSpikeWindow counts centred on it;
//   - the local spread is the median of the window's absolute deviations from that median;
//   - the block spread is the (lower) median of |r| over the sample's block: the stretch is
//     cut into blocks of kSpikeBlock judged samples from its start, the last one shorter;
//   - the sample is a spike when |r| > kSpikeFactor x max(local spread, block spread) and
//     |r| > kSpikeFloorCounts.
// The median of the window follows a smooth signal, however large, so an event is no
// spike; the local spread keeps a sharp event's peaks from counting, the block spread keeps
// a window that happens to be quiet from making noise a spike, and the floor keeps a dead or
// nearly dead channel's flicker of a few counts from counting. The first and last
// kSpikeHalfWindow samples of a stretch are not judged.
#pragma once

#include <array>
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
  std::int64_t largest = 0;  // the largest |r| of a spike, counts
  // The window under way: the last counts in arrival order (a ring) and sorted.
  std::array<std::int32_t, kSpikeWindow> recent{};
  std::array<std::int32_t, kSpikeWindow> sorted{};
  std::int32_t filled = 0;
  std::int32_t oldest = 0;  // ring position of the oldest count once the window is full
  // The block under way: |r| and the local spread of each judged sample.
  std::vector<std::int64_t> residuals;
  std::vector<std::int64_t> spreads;
  std::vector<std::int64_t> scratch;
};

Spikes startSpikes();
void addSpikes(Spikes& spikes, std::span<const std::int32_t> counts);
// The data stop being continuous: the block under way is judged, the window starts afresh.
void endSpikeStretch(Spikes& spikes);

}  // namespace zarn::quality
