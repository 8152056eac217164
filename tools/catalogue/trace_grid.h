// The sample grid of a trace: sample k at first + k / rate, and which sample of the grid a
// time read back from a day file is.
#pragma once

#include <cstdint>
#include <optional>

#include "catalogue_records.h"

namespace zarn::catalogue {

// A day file's record times are whole microseconds, each rounded: a time within this of a
// sample's is that sample's, even on a grid whose first sample is itself such a time.
inline constexpr NanoTime kGridTolerance = 2000;

// The time of sample `index` of a trace, rounded to the nanosecond; none when it lies
// outside the NanoTime range (or the rate is not a positive finite number).
std::optional<NanoTime> gridTime(NanoTime first, double rate, std::int64_t index);

// The index of the sample of the grid within kGridTolerance of `time`, none when no
// sample is that near.
std::optional<std::int64_t> gridIndex(NanoTime first, double rate, NanoTime time);

}  // namespace zarn::catalogue
