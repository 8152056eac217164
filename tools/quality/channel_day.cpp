/*
 * Cuts each run of a channel to one UTC day, feeds the samples to the day's sums and detectors,
 * and turns the result into quality figures. Call startChannelDay() first, then addRun() for the
 * runs in time order, then finishChannelDay() once. Each run is first joined to the data before
 * it, since a gap, overlap or rate change must close the open clipping, flat and spike stretches
 * before new samples reach them. Gaps also mark the hours they touch, which later keeps those
 * hours out of the noise figure.
 */
#include "channel_day.h"

#include <algorithm>

namespace zarn::quality {
namespace {

// Gives 0 to 23 only for times in [from, to). The next midnight itself would give 24, so callers
// holding an exclusive end pass end - 1.
std::int32_t hourOf(const ChannelDayAccumulator& day, Nanoseconds time) {
  return static_cast<std::int32_t>((time - day.from) / kHourLength);
}

// Takes the non-empty interval [from, to) within the day. A gap from 01:30 to 03:00 marks hours 1
// and 2, but not 3.
void recordGap(ChannelDayAccumulator& day, Nanoseconds from, Nanoseconds to) {
  ++day.gaps;
  day.gapTime += to - from;
  for (std::int32_t hour = hourOf(day, from); hour <= hourOf(day, to - 1); ++hour) {
    day.hourMeetsGap[hour] = true;
  }
}

void endStretch(ChannelDayAccumulator& day) {
  endClippingStretch(day.clipping);
  endFlatStretch(day.flat);
  endSpikeStretch(day.spikes);
}

void joinToDay(ChannelDayAccumulator& day, Nanoseconds start, Nanoseconds end, double rate) {
  // Both are read before joinSpan() takes the continuity, so the rate of the earlier data is still
  // at hand for the comparison below.
  const bool started = day.continuity.started;
  const double rateBefore = day.continuity.sampleRate;
  const JoinResult join = joinSpan(day.continuity, start, end, rate);
  switch (join.kind) {
    case Join::first:
      // At 100 Hz the period is 10 ms: a first sample 9 ms after midnight is no gap, while one at
      // 10 ms records a gap of 10 ms.
      if (start > day.from && start - day.from >= samplePeriod(rate)) {
        recordGap(day, day.from, start);
      }
      break;
    case Join::gap:
      recordGap(day, join.from, join.to);
      endStretch(day);
      break;
    case Join::overlap:
      ++day.overlaps;
      day.overlapTime += join.to - join.from;
      endStretch(day);
      break;
    case Join::contiguous:
      // The samples follow on in time, but flat spans are timed by the sample rate, so a stretch
      // must not mix two rates.
      if (started && rateBefore != rate) {
        endStretch(day);
      }
      break;
  }
}

// The hours' sums and the day's count sums from one pass over each hour's part of the run.
void addHours(ChannelDayAccumulator& day, const SampleRun& run, IndexRange range, Nanoseconds start,
              Nanoseconds end) {
  for (std::int32_t hour = hourOf(day, start); hour <= hourOf(day, end - 1); ++hour) {
    const Nanoseconds hourStart = day.from + hour * kHourLength;
    IndexRange part = samplesWithin(run, hourStart, hourStart + kHourLength);
    // samplesWithin() looks at the whole run, so its answer is cut to the samples already chosen
    // for this day.
    part.first = std::max(part.first, range.first);
    part.end = std::min(part.end, range.end);
    if (!part.empty()) {
      const CountTotals totals = countTotals(run.counts.subspan(part.first, part.end - part.first));
      addTotals(day.hours[hour], totals);
      addTotals(day.counts, totals);
    }
  }
}

}  // namespace

ChannelDayAccumulator startChannelDay(std::int64_t day) {
  ChannelDayAccumulator accumulator;
  accumulator.day = clampedDay(day);
  accumulator.from = dayStart(accumulator.day);
  accumulator.to = accumulator.from + kDayLength;
  accumulator.spikes = startSpikes();
  return accumulator;
}

RunProblem addRun(ChannelDayAccumulator& day, const SampleRun& run) {
  // Checked before anything is changed, so a rejected run leaves the accumulator as it was.
  if (const RunProblem problem = runProblem(run); problem != RunProblem::none) {
    return problem;
  }
  const IndexRange range = samplesWithin(run, day.from, day.to);
  if (range.empty()) {
    return RunProblem::none;
  }
  const Nanoseconds start = sampleTime(run, range.first);
  // The time of the index after the last sample is where that sample's period ends. At 100 Hz a
  // sample 5 ms before midnight would reach 5 ms past it, so the end is cut there.
  const Nanoseconds end = std::min(sampleTime(run, range.end), day.to);
  joinToDay(day, start, end, run.sampleRate);
  addHours(day, run, range, start, end);
  const auto count = static_cast<std::size_t>(range.end - range.first);
  const auto counts = run.counts.subspan(range.first, count);
  addValues(day.values, run.values.subspan(range.first, count));
  addClipping(day.clipping, counts);
  addFlat(day.flat, counts, run.sampleRate);
  addSpikes(day.spikes, counts);
  return RunProblem::none;
}

namespace {

void finishContinuity(ChannelDayAccumulator& day, ChannelDayQuality& quality) {
  // Without samples the whole day is one gap: all hours are marked and availability is 0. Gaps
  // totalling 6 hours give 100 x 18 / 24 = 75 percent.
  if (!day.continuity.started) {
    recordGap(day, day.from, day.to);
  } else if (day.to - day.continuity.reach > halfSamplePeriod(day.continuity.sampleRate)) {
    recordGap(day, day.continuity.reach, day.to);
  }
  quality.gaps = day.gaps;
  quality.gapTime = day.gapTime;
  quality.overlaps = day.overlaps;
  quality.overlapTime = day.overlapTime;
  quality.availabilityPercent =
      100.0 * static_cast<double>(kDayLength - day.gapTime) / static_cast<double>(kDayLength);
}

void finishNoise(const ChannelDayAccumulator& day, ChannelDayQuality& quality) {
  for (std::int32_t hour = 0; hour < kHoursPerDay; ++hour) {
    if (day.hourMeetsGap[hour] || day.hours[hour].samples == 0) {
      continue;
    }
    ++quality.fullHours;
    const double rms = *rmsAboutMean(day.hours[hour]);
    // The strict comparison keeps the earliest of equal hours: if hours 3 and 7 share the smallest
    // RMS, noiseHour is 3.
    if (!quality.noiseRms || rms < *quality.noiseRms) {
      quality.noiseRms = rms;
      quality.noiseHour = hour;
    }
  }
}

}  // namespace

ChannelDayQuality finishChannelDay(ChannelDayAccumulator& day) {
  // Closes the last stretch before the detectors' figures are read below.
  endStretch(day);
  ChannelDayQuality quality;
  quality.day = day.day;
  // Must come before finishNoise(), because a gap at the end of the day marks hours that must not
  // count as full. It adds that gap to the accumulator, so a second finish would count it twice.
  finishContinuity(day, quality);
  quality.samples = day.counts.samples;
  if (day.counts.samples > 0) {
    quality.countMin = day.counts.least;
    quality.countMax = day.counts.greatest;
  }
  quality.countMean = countMean(day.counts);
  quality.countRms = countRms(day.counts);
  quality.nonFiniteValues = day.values.nonFinite;
  // Tested apart from the sample count: a day whose host values are all NaN has samples but no
  // least or greatest value.
  if (day.values.finite > 0) {
    quality.valueMin = day.values.least;
    quality.valueMax = day.values.greatest;
  }
  quality.valueMean = valueMean(day.values);
  quality.valueRms = valueRms(day.values);
  quality.clippedHigh = day.clipping.high;
  quality.clippedLow = day.clipping.low;
  quality.clippedRuns = day.clipping.runs;
  quality.longestClippedRun = day.clipping.longestRun;
  quality.flatSpans = day.flat.spans;
  quality.flatSamples = day.flat.samples;
  quality.flatTime = day.flat.time;
  quality.longestFlat = day.flat.longest;
  quality.spikes = day.spikes.spikes;
  quality.largestSpike = day.spikes.largest;
  finishNoise(day, quality);
  return quality;
}

}  // namespace zarn::quality
