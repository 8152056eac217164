#include "flat_spans.h"

#include <algorithm>
#include <cmath>

namespace zarn::quality {

std::int64_t flatMinimumSamples(double sampleRate) {
  const double needed = std::ceil(kFlatMinimumSeconds * sampleRate);
  // Safe conversion: clamped into [2, 2^53] first.
  return static_cast<std::int64_t>(std::clamp(needed, 2.0, 9007199254740992.0));
}

void endFlatStretch(FlatSpans& flat) {
  if (flat.length > 0 && flat.length >= flatMinimumSamples(flat.sampleRate)) {
    const Nanoseconds length = sampleOffset(flat.sampleRate, flat.length);
    ++flat.spans;
    flat.samples += flat.length;
    flat.time += length;
    flat.longest = std::max(flat.longest, length);
  }
  flat.length = 0;
}

void addFlat(FlatSpans& flat, std::span<const std::int32_t> counts, double sampleRate) {
  if (flat.length > 0 && flat.sampleRate != sampleRate) {
    endFlatStretch(flat);
  }
  flat.sampleRate = sampleRate;
  for (const std::int32_t count : counts) {
    if (flat.length > 0 && count == flat.value) {
      ++flat.length;
      continue;
    }
    endFlatStretch(flat);
    flat.value = count;
    flat.length = 1;
  }
}

}  // namespace zarn::quality
