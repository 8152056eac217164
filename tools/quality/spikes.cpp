#include "spikes.h"

#include <algorithm>
#include <array>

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

// The median of each five consecutive counts, by a sorting network: branch-free, so that the
// compiler works on several positions at once.
void mediansOfFive(const std::vector<std::int32_t>& counts, std::vector<std::int32_t>& medians) {
  medians.resize(counts.size() - (kSpikeHalfWindow - 1));
  const std::int32_t* in = counts.data();
  std::int32_t* out = medians.data();
  const std::size_t size = medians.size();
  for (std::size_t k = 0; k < size; ++k) {
    std::int32_t a = in[k], b = in[k + 1], c = in[k + 2], d = in[k + 3], e = in[k + 4];
    order(a, b);
    order(d, e);
    order(c, e);
    order(c, d);
    order(a, d);
    order(a, c);
    order(b, e);
    order(b, d);
    order(b, c);
    out[k] = c;
  }
}
static_assert(kSpikeHalfWindow == 5, "the medians of the half windows are of five counts");

// Departures are unsigned 32-bit magnitudes (|a - b| of two counts always fits), kept with
// their top bit flipped as signed integers: the same order, in the signed comparisons that
// the vectoriser has on every x86-64.
std::int32_t biased(std::uint32_t magnitude) {
  return static_cast<std::int32_t>(magnitude ^ 0x80000000u);
}

std::uint32_t unbiased(std::int32_t departure) {
  return static_cast<std::uint32_t>(departure) ^ 0x80000000u;
}

std::uint32_t distance(std::int32_t a, std::int32_t b) {
  return static_cast<std::uint32_t>(std::max(a, b)) - static_cast<std::uint32_t>(std::min(a, b));
}

// A judged sample's smaller departure, biased.
std::int32_t smallerDeparture(std::int32_t centre, std::int32_t before, std::int32_t after) {
  return std::min(biased(distance(centre, before)), biased(distance(centre, after)));
}

// Its height, biased: the smaller departure, or 0 when its departures differ in sign. All
// masks, no branches or selects, so that it vectorises.
std::int32_t heightOf(std::int32_t centre, std::int32_t before, std::int32_t after) {
  const std::int32_t above =
      static_cast<std::int32_t>(centre > before) & static_cast<std::int32_t>(centre > after);
  const std::int32_t below =
      static_cast<std::int32_t>(centre < before) & static_cast<std::int32_t>(centre < after);
  const std::int32_t oneWay = -(above | below);
  return (smallerDeparture(centre, before, after) & oneWay) | (biased(0) & ~oneWay);
}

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

// Whether the upper median of the (biased) departures is at most `limit`: that is, whether
// more than half of them are.
bool blockSpreadAtMost(const std::vector<std::int32_t>& departures, std::uint32_t limit) {
  const std::int32_t biasedLimit = biased(limit);
  std::size_t atMost = 0;
  for (const std::int32_t departure : departures) {
    atMost += departure <= biasedLimit ? 1 : 0;
  }
  return atMost > departures.size() / 2;
}

// Judges every sample of the block in the counts. The block spread is sought only when the
// block's tallest height could stand over it: a height h beats 10 x spread exactly when the
// spread is at most (h - 1) / 10.
void judgeBlock(Spikes& spikes) {
  if (spikes.counts.size() < static_cast<std::size_t>(kSpikeWindow)) {
    return;
  }
  mediansOfFive(spikes.counts, spikes.medians);
  const std::size_t judged = spikes.counts.size() - (kSpikeWindow - 1);
  spikes.departures.resize(judged);
  const std::int32_t* counts = spikes.counts.data();
  const std::int32_t* medians = spikes.medians.data();
  std::int32_t* departures = spikes.departures.data();
  std::int32_t tallest = biased(0);
  for (std::size_t j = 0; j < judged; ++j) {
    const std::int32_t centre = counts[j + kSpikeHalfWindow];
    const std::int32_t before = medians[j];
    const std::int32_t after = medians[j + kSpikeHalfWindow + 1];
    departures[j] = smallerDeparture(centre, before, after);
    tallest = std::max(tallest, heightOf(centre, before, after));
  }
  const std::uint32_t tallestHeight = unbiased(tallest);
  if (tallestHeight <= kSpikeFloorCounts ||
      !blockSpreadAtMost(spikes.departures, (tallestHeight - 1) / 10)) {
    return;
  }
  const auto middle = spikes.departures.begin() + static_cast<std::ptrdiff_t>(judged / 2);
  std::nth_element(spikes.departures.begin(), middle, spikes.departures.end());
  const std::int64_t blockSpread = unbiased(*middle);
  for (std::size_t j = 0; j < judged; ++j) {
    const std::int64_t height = unbiased(
        heightOf(counts[j + kSpikeHalfWindow], medians[j], medians[j + kSpikeHalfWindow + 1]));
    // At most 10 x 2^32: no overflow.
    if (height > kSpikeFloorCounts && height > kSpikeFactor * blockSpread &&
        height > kSpikeFactor * localSpread(&counts[j])) {
      ++spikes.spikes;
      spikes.largest = std::max(spikes.largest, height);
    }
  }
}

}  // namespace

Spikes startSpikes() {
  Spikes spikes;
  spikes.counts.reserve(kSpikeBlock + kSpikeWindow - 1);
  spikes.medians.reserve(kSpikeBlock + kSpikeWindow - 1);
  spikes.departures.reserve(kSpikeBlock);
  return spikes;
}

void addSpikes(Spikes& spikes, std::span<const std::int32_t> counts) {
  constexpr std::size_t kWhole = kSpikeBlock + kSpikeWindow - 1;
  while (!counts.empty()) {
    const std::size_t taken = std::min(kWhole - spikes.counts.size(), counts.size());
    spikes.counts.insert(spikes.counts.end(), counts.begin(), counts.begin() + taken);
    counts = counts.subspan(taken);
    if (spikes.counts.size() == kWhole) {
      judgeBlock(spikes);
      // The next block's first windows begin with the last counts of this one.
      spikes.counts.erase(spikes.counts.begin(), spikes.counts.end() - (kSpikeWindow - 1));
    }
  }
}

void endSpikeStretch(Spikes& spikes) {
  judgeBlock(spikes);
  spikes.counts.clear();
}

}  // namespace zarn::quality
