#include "spikes.h"

#include <algorithm>
#include <array>
#include <cmath>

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

// The upper median of the (biased) departures, known to be at most `atMost`: found by
// halving the range with counting passes, which vectorise, in place of a selection.
std::uint32_t upperMedian(const std::vector<std::int32_t>& departures, std::uint32_t atMost) {
  std::uint32_t low = 0;
  std::uint32_t high = atMost;
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    if (blockSpreadAtMost(departures, middle)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

// Each judged sample's smaller departure and its height (both biased), from counts of any
// size in 32-bit integers; gives the tallest height.
std::uint32_t departuresOfWide(Spikes& spikes, std::size_t judged) {
  mediansOfFive(spikes.counts, spikes.medians);
  const std::int32_t* counts = spikes.counts.data();
  const std::int32_t* medians = spikes.medians.data();
  std::int32_t* departures = spikes.departures.data();
  std::int32_t* heights = spikes.heights.data();
  std::int32_t tallest = biased(0);
  for (std::size_t j = 0; j < judged; ++j) {
    const std::int32_t centre = counts[j + kSpikeHalfWindow];
    const std::int32_t before = medians[j];
    const std::int32_t after = medians[j + kSpikeHalfWindow + 1];
    departures[j] = smallerDeparture(centre, before, after);
    heights[j] = heightOf(centre, before, after);
    tallest = std::max(tallest, heights[j]);
  }
  return unbiased(tallest);
}

// The same for counts of at most 2^23 in magnitude (every 24-bit sample), in float32: such
// counts and their differences (at most 2^24) are exact there, and the float minimum and
// maximum are single instructions on every x86-64, where 32-bit integer ones are not.
float lower(float a, float b) {
  return a < b ? a : b;
}
float higher(float a, float b) {
  return a > b ? a : b;
}
void order(float& a, float& b) {
  const float x = a;
  const float y = b;
  a = lower(x, y);
  b = higher(x, y);
}

constexpr std::int32_t kNarrowCount = 1 << 23;

bool narrow(const std::vector<std::int32_t>& counts) {
  std::int32_t least = 0;
  std::int32_t greatest = 0;
  for (const std::int32_t count : counts) {
    least = std::min(least, count);
    greatest = std::max(greatest, count);
  }
  return least >= -kNarrowCount && greatest <= kNarrowCount;
}

std::uint32_t departuresOfNarrow(Spikes& spikes, std::size_t judged) {
  const std::size_t size = spikes.counts.size();
  spikes.narrowCounts.resize(size);
  spikes.narrowMedians.resize(size - (kSpikeHalfWindow - 1));
  float* in = spikes.narrowCounts.data();
  float* medians = spikes.narrowMedians.data();
  for (std::size_t i = 0; i < size; ++i) {
    in[i] = static_cast<float>(spikes.counts[i]);
  }
  for (std::size_t k = 0; k + (kSpikeHalfWindow - 1) < size; ++k) {
    float a = in[k], b = in[k + 1], c = in[k + 2], d = in[k + 3], e = in[k + 4];
    order(a, b);
    order(d, e);
    order(c, e);
    order(c, d);
    order(a, d);
    order(a, c);
    order(b, e);
    order(b, d);
    order(b, c);
    medians[k] = c;
  }
  std::int32_t* departures = spikes.departures.data();
  std::int32_t* heights = spikes.heights.data();
  std::int32_t tallest = 0;
  for (std::size_t j = 0; j < judged; ++j) {
    const float centre = in[j + kSpikeHalfWindow];
    const float before = medians[j];
    const float after = medians[j + kSpikeHalfWindow + 1];
    const float smaller = lower(std::fabs(centre - before), std::fabs(centre - after));
    departures[j] = biased(static_cast<std::uint32_t>(static_cast<std::int32_t>(smaller)));
    // Above both medians by the smaller departure, below both by it, else between them: 0.
    const float height =
        higher(0.0f, higher(centre - higher(before, after), lower(before, after) - centre));
    heights[j] = biased(static_cast<std::uint32_t>(static_cast<std::int32_t>(height)));
    tallest = std::max(tallest, static_cast<std::int32_t>(height));
  }
  return static_cast<std::uint32_t>(tallest);
}

// Judges every sample of the block in the counts. The block spread is sought only when the
// block's tallest height could stand over it: a height h beats 10 x spread exactly when the
// spread is at most (h - 1) / 10.
void judgeBlock(Spikes& spikes) {
  if (spikes.counts.size() < static_cast<std::size_t>(kSpikeWindow)) {
    return;
  }
  const std::size_t judged = spikes.counts.size() - (kSpikeWindow - 1);
  spikes.departures.resize(judged);
  spikes.heights.resize(judged);
  const std::uint32_t tallest =
      narrow(spikes.counts) ? departuresOfNarrow(spikes, judged) : departuresOfWide(spikes, judged);
  if (tallest <= kSpikeFloorCounts || !blockSpreadAtMost(spikes.departures, (tallest - 1) / 10)) {
    return;
  }
  const std::int64_t blockSpread = upperMedian(spikes.departures, (tallest - 1) / 10);
  // At most 10 x 2^32: no overflow. One comparison for the floor and the block spread, so
  // that the loop is not held up by guessing at two.
  const std::int64_t bar = std::max(kSpikeFloorCounts, kSpikeFactor * blockSpread);
  const std::int32_t* heights = spikes.heights.data();
  for (std::size_t j = 0; j < judged; ++j) {
    const std::int64_t height = unbiased(heights[j]);
    if (height > bar && height > kSpikeFactor * localSpread(&spikes.counts[j])) {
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
  spikes.narrowCounts.reserve(kSpikeBlock + kSpikeWindow - 1);
  spikes.narrowMedians.reserve(kSpikeBlock + kSpikeWindow - 1);
  spikes.departures.reserve(kSpikeBlock);
  spikes.heights.reserve(kSpikeBlock);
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
