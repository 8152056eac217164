#include "trace_grid.h"

#include <cmath>

namespace zarn::catalogue {
namespace {

// Doubles beyond this are out of the int64 range: their conversion would be undefined.
constexpr double kInt64Bound = 9.2e18;

bool usableRate(double rate) {
  return std::isfinite(rate) && rate > 0;
}

}  // namespace

std::optional<NanoTime> gridTime(NanoTime first, double rate, std::int64_t index) {
  if (!usableRate(rate)) {
    return std::nullopt;
  }
  const double offset = std::nearbyint(static_cast<double>(index) *
                                       static_cast<double>(kNanosecondsPerSecond) / rate);
  if (!(std::fabs(offset) < kInt64Bound)) {
    return std::nullopt;
  }
  NanoTime time = 0;
  if (__builtin_add_overflow(first, static_cast<NanoTime>(offset), &time)) {
    return std::nullopt;
  }
  return time;
}

std::optional<std::int64_t> gridIndex(NanoTime first, double rate, NanoTime time) {
  if (!usableRate(rate)) {
    return std::nullopt;
  }
  // The difference first, in integers: times near 2026 in nanoseconds are beyond a
  // double's exact range, their difference is not.
  NanoTime since = 0;
  if (__builtin_sub_overflow(time, first, &since)) {
    return std::nullopt;
  }
  const double samples =
      static_cast<double>(since) * rate / static_cast<double>(kNanosecondsPerSecond);
  if (!(std::fabs(samples) < kInt64Bound)) {
    return std::nullopt;
  }
  const auto index = static_cast<std::int64_t>(std::nearbyint(samples));
  const std::optional<NanoTime> at = gridTime(first, rate, index);
  if (!at) {
    return std::nullopt;
  }
  NanoTime off = 0;
  if (__builtin_sub_overflow(*at, time, &off) || off < -kGridTolerance || off > kGridTolerance) {
    return std::nullopt;
  }
  return index;
}

}  // namespace zarn::catalogue
