/*
 * Classifies the step between two runs as a gap, an overlap or a continuation, and brings steps
 * and tolerances into nanoseconds for that comparison.
 */
#include "common/continuity.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zarn::sdtool {
namespace {

constexpr double kLargestToleranceNanoseconds = 1e18;
constexpr MicroTime kNanosecondsPerMicrosecond = 1000;

Nanoseconds cappedNanoseconds(double nanoseconds) {
  // Safe conversion: the value is capped to int64 range first; NaN counts as 0.
  return std::llround(
      std::clamp(std::isnan(nanoseconds) ? 0.0 : nanoseconds, 0.0, kLargestToleranceNanoseconds));
}

}  // namespace

Joint jointOf(Nanoseconds step, Nanoseconds tolerance) {
  // At 100 Hz half a sample period is 5000000 ns: with that tolerance a step of 5000000 continues
  // and 5000001 is a gap.
  if (step > tolerance) {
    return Joint::gap;
  }
  if (step < -tolerance) {
    return Joint::overlap;
  }
  return Joint::continues;
}

Nanoseconds halfSamplePeriod(double sampleRate) {
  return cappedNanoseconds(0.5 * static_cast<double>(kNanosecondsPerSecond) / sampleRate);
}

Nanoseconds toleranceOfSeconds(double seconds) {
  return cappedNanoseconds(seconds * static_cast<double>(kNanosecondsPerSecond));
}

Nanoseconds stepOfMicroseconds(MicroTime step) {
  // The step is clamped before multiplying, since a larger one times 1000 would overflow.
  constexpr MicroTime kLargest =
      std::numeric_limits<Nanoseconds>::max() / kNanosecondsPerMicrosecond;
  return std::clamp(step, -kLargest, kLargest) * kNanosecondsPerMicrosecond;
}

}  // namespace zarn::sdtool
