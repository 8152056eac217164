#include "flat_spans.h"

#include <algorithm>
#include <cmath>

namespace zarn::quality {

std::int64_t flatMinimumSamples(double sampleRate) {
  const double needed = std::ceil(kFlatMinimumSeconds * sampleRate);
  // Safe conversion: clamped into [2, 2^53] first.
  return static_cast<std::int64_t>(std::clamp(needed, 2.0, 9007199254740992.0));
}

namespace {

// Counts the stretch under way as a span when it is long enough for one.
void judgeFlat(FlatSpans& flat, std::int64_t minimum) {
  if (flat.length > 0 && flat.length >= minimum) {
    const Nanoseconds length = sampleOffset(flat.sampleRate, flat.length);
    ++flat.spans;
    flat.samples += flat.length;
    flat.time += length;
    flat.longest = std::max(flat.longest, length);
  }
  flat.length = 0;
}

}  // namespace

void endFlatStretch(FlatSpans& flat) {
  judgeFlat(flat, flatMinimumSamples(flat.sampleRate));
}

namespace {

// Blocks in which no count repeats the one before are passed over after one vectorised
// look: every run in them but the last is a single sample, too short to count.
constexpr std::size_t kFlatBlock = 64;

bool repeatsWithin(std::span<const std::int32_t> counts) {
  std::uint32_t repeats = 0;
  for (std::size_t i = 1; i < counts.size(); ++i) {
    repeats |= static_cast<std::uint32_t>(counts[i] == counts[i - 1]);
  }
  return repeats != 0;
}

void addFlatSamples(FlatSpans& flat, std::span<const std::int32_t> counts, std::int64_t minimum) {
  std::size_t i = 0;
  while (i < counts.size()) {
    if (flat.length == 0 || counts[i] != flat.value) {
      judgeFlat(flat, minimum);
      flat.value = counts[i];
      flat.length = 1;
      ++i;
    }
    // The rest of this value's run at once.
    const std::size_t runStart = i;
    while (i < counts.size() && counts[i] == flat.value) {
      ++i;
    }
    flat.length += static_cast<std::int64_t>(i - runStart);
  }
}

}  // namespace

void addFlat(FlatSpans& flat, std::span<const std::int32_t> counts, double sampleRate) {
  if (flat.length > 0 && flat.sampleRate != sampleRate) {
    endFlatStretch(flat);
  }
  flat.sampleRate = sampleRate;
  const std::int64_t minimum = flatMinimumSamples(sampleRate);
  while (!counts.empty()) {
    const auto block = counts.first(std::min(kFlatBlock, counts.size()));
    if ((flat.length > 0 && block.front() == flat.value) || repeatsWithin(block)) {
      addFlatSamples(flat, block, minimum);
    } else {
      judgeFlat(flat, minimum);
      flat.value = block.back();
      flat.length = 1;
    }
    counts = counts.subspan(block.size());
  }
}

}  // namespace zarn::quality
