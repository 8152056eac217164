// One channel's samples as they arrive: runs of equally spaced samples, each with its start
// time, and the time arithmetic every quality figure and picture shares.
//
// Times are int64 nanoseconds since 1970-01-01 00:00:00 UTC. Sample i of a run lies at
// start + i / rate seconds, rounded once to the nearest nanosecond, as a recording's end
// time is computed on a card, so that a run's end is the card's end of the recording.
#pragma once

#include <cstdint>
#include <span>

namespace zarn::quality {

using Nanoseconds = std::int64_t;
inline constexpr Nanoseconds kNanosecondsPerSecond = 1'000'000'000;
inline constexpr Nanoseconds kHourLength = 3'600 * kNanosecondsPerSecond;
inline constexpr Nanoseconds kDayLength = 24 * kHourLength;
inline constexpr std::int32_t kHoursPerDay = 24;

// Runs start within this far of 1970 and last at most this long (about 73 years each), so
// that no sum of a time, a length and a tolerance can overflow.
inline constexpr Nanoseconds kTimeLimit = Nanoseconds{1} << 61;
// Days counted from 1970-01-01 that a channel-day or a day plot may stand for: every day a
// run that passes runProblem can reach (its start and its length each within kTimeLimit, so
// no sample of it falls on a day that would be moved); days past it are moved to the nearest,
// and their starts stay inside 64 bits.
inline constexpr std::int64_t kDayLimit = 53'376;
static_assert(kDayLimit * kDayLength >= 2 * kTimeLimit,
              "every day a valid run reaches is a day of its own");

// The 24-bit limits a sample clips at.
inline constexpr std::int32_t kHighestCount = 8'388'607;
inline constexpr std::int32_t kLowestCount = -8'388'608;

// counts: the signed 24-bit samples; values: the floats the host receives for them, from the
// plug-in's kernels, one for each count.
struct SampleRun {
  Nanoseconds start = 0;
  double sampleRate = 0;  // Hz
  std::span<const std::int32_t> counts;
  std::span<const float> values;
};

enum class RunProblem {
  none,
  badRate,         // the rate is 0, negative, NaN or infinite
  lengthMismatch,  // counts and values differ in number
  outOfRange,      // the start or the length lies beyond kTimeLimit
};

// What keeps a run from being taken; a run with a problem is not counted anywhere.
RunProblem runProblem(const SampleRun& run);

// The time from a run's start to its sample `index` (0 <= index <= its size). For a run
// without a problem.
Nanoseconds sampleOffset(double sampleRate, std::int64_t index);
Nanoseconds sampleTime(const SampleRun& run, std::int64_t index);
// The time the sample after the last would have.
Nanoseconds runEnd(const SampleRun& run);
// The first index whose time is at or after `time`; the run's size when there is none.
std::int64_t firstSampleAtOrAfter(const SampleRun& run, Nanoseconds time);

// One sample period and half of it, rounded to the nearest nanosecond (a period of a run
// without a problem fits, since the run's length does).
Nanoseconds samplePeriod(double sampleRate);
Nanoseconds halfSamplePeriod(double sampleRate);

// The day a time falls on, counted from 1970-01-01 (negative before), and its midnight.
std::int64_t dayOf(Nanoseconds time);
Nanoseconds dayStart(std::int64_t day);  // day clamped to +-kDayLimit
std::int64_t clampedDay(std::int64_t day);

// The days a run's samples fall on, first to last, for feeding it to each of its days; an
// empty run falls on none (last < first).
struct DaySpan {
  std::int64_t first = 0;
  std::int64_t last = -1;
};
DaySpan daysOfRun(const SampleRun& run);  // for a run without a problem

// The samples of a run that fall in [from, to): indexes [first, end).
struct IndexRange {
  std::int64_t first = 0;
  std::int64_t end = 0;
  bool empty() const { return first >= end; }
};
IndexRange samplesWithin(const SampleRun& run, Nanoseconds from, Nanoseconds to);

// How a run's span stands to the data before it: the tolerance is half the sample period of
// the run before, as between a card's recordings.
enum class Join { first, contiguous, gap, overlap };
struct JoinResult {
  Join kind = Join::first;
  Nanoseconds from = 0;  // gap: the reach so far to the run's start; overlap: the overlap
  Nanoseconds to = 0;
};

struct Continuity {
  bool started = false;
  Nanoseconds reach = 0;  // the latest end so far
  double sampleRate = 0;  // of the run before
};

// Joins the span [start, end) at `sampleRate` to what came before and moves the reach.
JoinResult joinSpan(Continuity& continuity, Nanoseconds start, Nanoseconds end, double sampleRate);

}  // namespace zarn::quality
