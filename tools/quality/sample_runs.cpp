/*
 * Turns sample indexes into times and back, and sorts runs by day and by how they join. runProblem
 * comes first: the other functions divide by the rate and round to 64 bits without checking. Times
 * of samples come from sampleOffset alone, so run ends, index searches and day spans agree to the
 * nanosecond. The only state is the caller's Continuity, which joinSpan updates.
 */
#include "sample_runs.h"

#include <algorithm>
#include <cmath>

namespace zarn::quality {

RunProblem runProblem(const SampleRun& run) {
  if (!std::isfinite(run.sampleRate) || run.sampleRate <= 0) {
    return RunProblem::badRate;
  }
  if (run.counts.size() != run.values.size()) {
    return RunProblem::lengthMismatch;
  }
  const double length = static_cast<double>(run.counts.size()) / run.sampleRate *
                        static_cast<double>(kNanosecondsPerSecond);
  // An empty run has length 0 at any rate, so only the period rejects, say, 1e-10 Hz.
  const double period = static_cast<double>(kNanosecondsPerSecond) / run.sampleRate;
  const double limit = static_cast<double>(kTimeLimit);
  if (run.start < -kTimeLimit || run.start > kTimeLimit || !(length <= limit) ||
      !(period <= limit)) {
    return RunProblem::outOfRange;
  }
  return RunProblem::none;
}

// Computed from the index, not by adding rounded periods: at 3 Hz, sample 3 lies at 1000000000 ns,
// not 999999999.
Nanoseconds sampleOffset(double sampleRate, std::int64_t index) {
  // Safe conversion: runProblem bounds the whole run's length by kTimeLimit.
  return std::llround(static_cast<double>(index) / sampleRate *
                      static_cast<double>(kNanosecondsPerSecond));
}

Nanoseconds sampleTime(const SampleRun& run, std::int64_t index) {
  return run.start + sampleOffset(run.sampleRate, index);
}

Nanoseconds runEnd(const SampleRun& run) {
  return sampleTime(run, static_cast<std::int64_t>(run.counts.size()));
}

std::int64_t firstSampleAtOrAfter(const SampleRun& run, Nanoseconds time) {
  const auto size = static_cast<std::int64_t>(run.counts.size());
  if (time <= run.start) {
    return 0;
  }
  const double estimate = static_cast<double>(time - run.start) * run.sampleRate /
                          static_cast<double>(kNanosecondsPerSecond);
  // The estimate is clamped before it becomes an integer, then moved onto the exact index.
  auto index =
      static_cast<std::int64_t>(std::ceil(std::clamp(estimate, 0.0, static_cast<double>(size))));
  // Rounded sample times can put the estimate one off: at 3 Hz from 0, time 666666667 estimates 3,
  // but sample 2 lies exactly there.
  while (index > 0 && sampleTime(run, index - 1) >= time) {
    --index;
  }
  while (index < size && sampleTime(run, index) < time) {
    ++index;
  }
  return index;
}

Nanoseconds samplePeriod(double sampleRate) {
  return std::llround(static_cast<double>(kNanosecondsPerSecond) / sampleRate);
}

Nanoseconds halfSamplePeriod(double sampleRate) {
  return std::llround(0.5 * static_cast<double>(kNanosecondsPerSecond) / sampleRate);
}

std::int64_t dayOf(Nanoseconds time) {
  const std::int64_t day = time / kDayLength;
  // Division truncates towards zero, so times before 1970 that are not midnights move down a day.
  return time % kDayLength < 0 ? day - 1 : day;
}

std::int64_t clampedDay(std::int64_t day) {
  return std::clamp(day, -kDayLimit, kDayLimit);
}

Nanoseconds dayStart(std::int64_t day) {
  return clampedDay(day) * kDayLength;
}

DaySpan daysOfRun(const SampleRun& run) {
  if (run.counts.empty()) {
    return {};
  }
  // Uses the last sample, not runEnd, so a run ending at midnight does not claim the next day.
  const auto last = static_cast<std::int64_t>(run.counts.size()) - 1;
  return {dayOf(run.start), dayOf(sampleTime(run, last))};
}

IndexRange samplesWithin(const SampleRun& run, Nanoseconds from, Nanoseconds to) {
  const std::int64_t first = firstSampleAtOrAfter(run, from);
  // The max makes the range empty when `to` precedes `from`.
  return {first, std::max(first, firstSampleAtOrAfter(run, to))};
}

JoinResult joinSpan(Continuity& continuity, Nanoseconds start, Nanoseconds end, double sampleRate) {
  JoinResult result;
  if (continuity.started) {
    // At 100 Hz this is 5 ms: a start 5 ms late is contiguous, 6 ms late a gap.
    const Nanoseconds tolerance = halfSamplePeriod(continuity.sampleRate);
    if (start - continuity.reach > tolerance) {
      result = {Join::gap, continuity.reach, start};
    } else if (continuity.reach - start > tolerance) {
      result = {Join::overlap, start, std::min(continuity.reach, end)};
    } else {
      result = {Join::contiguous, start, start};
    }
  }
  // A span inside earlier data must not pull the reach back.
  continuity.reach = continuity.started ? std::max(continuity.reach, end) : end;
  continuity.started = true;
  continuity.sampleRate = sampleRate;
  return result;
}

}  // namespace zarn::quality
