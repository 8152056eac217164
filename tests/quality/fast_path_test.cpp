// The accumulator's block-wise and chunk-wise paths against plain sample-by-sample
// references of the same rules: long random and structured sequences, cut into stretches by
// gaps and fed in runs of many lengths, give identical figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "channel_day.h"
#include "quality_fixture.h"

namespace zarn::quality::testing {
namespace {

// Computes quality figures twice and requires the same results. makeSequence builds stretches of
// counts with matching host values from a seed; the reference functions work through each stretch
// sample by sample, while fedDay passes the same data to a ChannelDayAccumulator in runs of random
// length. References are called once per stretch, because a gap ends flat spans, clipped runs and
// spike windows. The last test does the same for addValues alone, with fixed piece sizes.
// Floating-point results are compared by their bits, so there is no tolerance.
constexpr std::int64_t kDay = 20'000;
constexpr Nanoseconds kMidnight = kDay * kDayLength;
// A period of exactly 10 ms, so cutting a stretch at any index gives start times without rounding.
constexpr double kRate = 100;

// The spike rule sample by sample: every window sorted afresh.
std::int64_t median(std::vector<std::int64_t> values) {
  // For an even number of values this is the upper of the two middle ones: of four values, the
  // third smallest. `values` is a copy, so the caller's order survives, and it must not be empty.
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// 64 bits are needed here: the magnitude of the lowest 32-bit count, 2147483648, does not fit in
// 32.
std::int64_t magnitude(std::int64_t value) {
  return value < 0 ? -value : value;
}

struct SpikeFigures {
  std::int64_t spikes = 0;
  std::int64_t largest = 0;
};

// Works in blocks and passes over each block twice. The first pass finds how far each sample
// stands out from its neighbours, the second compares that with the spread of the block and of the
// sample's own window.
void referenceSpikes(const std::vector<std::int32_t>& stretch, SpikeFigures& figures) {
  // Signed, so that the subtractions below may go negative: a stretch of up to 2 *
  // kSpikeHalfWindow samples then has no block, as no sample in it has a full window.
  const auto size = static_cast<std::int64_t>(stretch.size());
  const auto at = [&](std::int64_t i) { return std::int64_t{stretch[i]}; };
  for (std::int64_t blockStart = kSpikeHalfWindow; blockStart < size - kSpikeHalfWindow;
       blockStart += kSpikeBlock) {
    // The last block may be shorter; it ends where a sample would lack neighbours behind it.
    const std::int64_t blockEnd = std::min(blockStart + kSpikeBlock, size - kSpikeHalfWindow);
    std::vector<std::int64_t> smaller;
    std::vector<std::int64_t> heights;
    for (std::int64_t i = blockStart; i < blockEnd; ++i) {
      std::vector<std::int64_t> before, after;
      // The sample itself is in neither half, so a lone spike does not pull the medians towards
      // itself.
      for (std::int64_t k = 1; k <= kSpikeHalfWindow; ++k) {
        before.push_back(at(i - k));
        after.push_back(at(i + k));
      }
      const std::int64_t fromBefore = at(i) - median(before);
      const std::int64_t fromAfter = at(i) - median(after);
      // The smaller distance counts, so a step is no spike: just after it, a sample is far from
      // the median before but close to the one behind.
      const std::int64_t least = std::min(magnitude(fromBefore), magnitude(fromAfter));
      smaller.push_back(least);
      // The sample must stand out in the same direction from both sides. With medians 10 and 12, a
      // sample of 200 has height 188. With medians 0 and 400 it lies between them and gets 0,
      // though its distance of 200 still goes into the block's spread.
      const bool oneWay = (fromBefore > 0 && fromAfter > 0) || (fromBefore < 0 && fromAfter < 0);
      heights.push_back(oneWay ? least : 0);
    }
    // Known only when the whole block has been seen, which is why the decision needs a second
    // pass.
    const std::int64_t blockSpread = median(smaller);
    for (std::int64_t i = blockStart; i < blockEnd; ++i) {
      std::vector<std::int64_t> window(stretch.begin() + (i - kSpikeHalfWindow),
                                       stretch.begin() + (i + kSpikeHalfWindow + 1));
      // The window includes the sample this time. Its median is taken first, then the values are
      // replaced by their distances from it, and the median of those is the local spread.
      const std::int64_t centre = median(window);
      for (std::int64_t& value : window) {
        value = magnitude(value - centre);
      }
      const std::int64_t localSpread = median(window);
      const std::int64_t height = heights[i - blockStart];
      // All three limits are strict: a height equal to one of them is not a spike.
      if (height > kSpikeFloorCounts && height > kSpikeFactor * blockSpread &&
          height > kSpikeFactor * localSpread) {
        ++figures.spikes;
        figures.largest = std::max(figures.largest, height);
      }
    }
  }
}

struct FlatFigures {
  std::int64_t spans = 0;
  std::int64_t samples = 0;
  Nanoseconds time = 0;
  Nanoseconds longest = 0;
};

// Splits the stretch into runs of equal counts and keeps those that are long enough.
void referenceFlat(const std::vector<std::int32_t>& stretch, FlatFigures& figures) {
  const std::int64_t minimum = flatMinimumSamples(kRate);
  std::size_t i = 0;
  while (i < stretch.size()) {
    std::size_t end = i;
    while (end < stretch.size() && stretch[end] == stretch[i]) {
      ++end;
    }
    const auto length = static_cast<std::int64_t>(end - i);
    if (length >= minimum) {
      // The time covers `length` whole periods, the one after the last sample included: 6000
      // samples at 100 Hz are 60 s.
      const Nanoseconds time = sampleOffset(kRate, length);
      ++figures.spans;
      figures.samples += length;
      figures.time += time;
      figures.longest = std::max(figures.longest, time);
    }
    // Goes on behind the run, so each sample belongs to one run only.
    i = end;
  }
}

struct ClippingFigures {
  std::int64_t high = 0;
  std::int64_t low = 0;
  std::int64_t runs = 0;
  std::int64_t longest = 0;
};

// Unlike flat spans, clipped runs have no minimum length: a single sample at a limit is a run of
// 1. A high sample next to a low one gives two runs, since their values differ.
void referenceClipping(const std::vector<std::int32_t>& stretch, ClippingFigures& figures) {
  std::size_t i = 0;
  while (i < stretch.size()) {
    std::size_t end = i + 1;
    while (end < stretch.size() && stretch[end] == stretch[i]) {
      ++end;
    }
    // Only the two exact values count; counts beyond them, which the generator also makes, are not
    // clipped.
    if (stretch[i] == kHighestCount || stretch[i] == kLowestCount) {
      const auto length = static_cast<std::int64_t>(end - i);
      (stretch[i] == kHighestCount ? figures.high : figures.low) += length;
      ++figures.runs;
      figures.longest = std::max(figures.longest, length);
    }
    i = end;
  }
}

// The per-exponent sums one value at a time, in 128 bits throughout.
void referenceValues(std::span<const float> values, ValueSums& sums) {
  // Takes a float apart into sign, exponent and mantissa and adds integers, so the sums are exact
  // and do not depend on the order. For 1.5f the exponent is 127 and the mantissa 0xC00000.
  for (const float value : values) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t exponent = bits >> 23 & 0xFFu;
    // The highest exponent marks infinities and NaN. They are counted and kept away from sums and
    // extremes.
    if (exponent == 0xFFu) {
      ++sums.nonFinite;
      continue;
    }
    const std::uint32_t fraction = bits & 0x7FFFFFu;
    // Normal numbers have a leading 1 that is not stored; zeros and subnormals have none.
    const std::int64_t mantissa = exponent == 0 ? fraction : (fraction | 0x800000u);
    // Subnormals have the same scale as exponent 1, so they share its slot and slot 0 stays
    // unused.
    const std::uint32_t slot = exponent == 0 ? 1 : exponent;
    sums.mantissaSums[slot] += (bits >> 31) != 0 ? -mantissa : mantissa;
    // The mantissa is below 2^24, so its square is below 2^48 and fits easily.
    sums.squareSums[slot] += static_cast<std::uint64_t>(mantissa * mantissa);
    ++sums.finite;
    // -0 and +0 compare equal, so the sign is checked as well: -0 counts as the lesser. Without
    // this the extreme would depend on which zero came first.
    const bool belowLeast = value < sums.least || (value == sums.least && std::signbit(value) &&
                                                   !std::signbit(sums.least));
    const bool aboveGreatest =
        value > sums.greatest ||
        (value == sums.greatest && !std::signbit(value) && std::signbit(sums.greatest));
    sums.least = belowLeast ? value : sums.least;
    sums.greatest = aboveGreatest ? value : sums.greatest;
  }
}

// Two empty results are the same. Comparing bits tells -0 from +0 and accepts a NaN with equal
// bits, which == would not.
bool sameBits(std::optional<double> a, std::optional<double> b) {
  return a.has_value() == b.has_value() &&
         (!a || std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b));
}

// A channel's samples: stretches of continuous data with a gap after each.
struct Sequence {
  // values[s][i] belongs to stretches[s][i], so both have the same lengths throughout.
  std::vector<std::vector<std::int32_t>> stretches;
  std::vector<std::vector<float>> values;
};

using Random = std::mt19937_64;

// Both ends are included. The distribution's algorithm is left to the standard library, so a seed
// repeats its sequence only with the same library.
std::int64_t uniform(Random& random, std::int64_t low, std::int64_t high) {
  return std::uniform_int_distribution<std::int64_t>(low, high)(random);
}

// Segments of several shapes one after another: noise of many sizes, flat and flickering
// spans, planted spikes, clipped bursts, steps, and counts over the whole 32-bit range.
std::vector<std::int32_t> structuredCounts(Random& random, std::size_t samples) {
  std::vector<std::int32_t> counts;
  // The base that most shapes add to. It often stays the same from one segment to the next, so
  // flat data can continue over the seam.
  std::int64_t level = 0;
  while (counts.size() < samples) {
    const auto length = static_cast<std::size_t>(uniform(random, 1, 9000));
    const std::int64_t shape = uniform(random, 0, 8);
    const std::int64_t amplitude = std::array<std::int64_t, 5>{
        0, 3, 500, 50'000, 4'000'000}[static_cast<std::size_t>(uniform(random, 0, 4))];
    for (std::size_t i = 0; i < length; ++i) {
      // 64 bits, so that level and jump are added without overflow before the value is brought
      // into 32 bits.
      std::int64_t count = level;
      switch (shape) {
        case 0:  // noise
          count += uniform(random, -amplitude, amplitude);
          break;
        case 1:  // flat
          break;
        case 2:  // flicker of a dead channel, with the odd jump at the floor
          count += uniform(random, -2, 2) + (uniform(random, 0, 300) == 0 ? 101 : 0);
          break;
        case 3:  // noise with spikes, up to three wide
          count += uniform(random, -amplitude, amplitude);
          if (uniform(random, 0, 200) == 0) {
            // With an amplitude of 500 the jump is 90 to 120 times 510, so 45900 to 61200 counts
            // up or down.
            count +=
                (uniform(random, 0, 1) ? 1 : -1) * (uniform(random, 90, 120) * (amplitude + 10));
          }
          break;
        case 4:  // a clipped burst
          // Three samples in four sit at one of the limits, which gives many short clipped runs
          // with other counts between them.
          count = uniform(random, 0, 3) != 0
                      ? (uniform(random, 0, 1) ? kHighestCount : kLowestCount)
                      : uniform(random, kLowestCount, kHighestCount);
          break;
        case 5:  // the whole 32-bit range
          count = uniform(random, std::numeric_limits<std::int32_t>::min(),
                          std::numeric_limits<std::int32_t>::max());
          break;
        case 6:  // only the extremes of 32 bits
          // Neighbours can differ by 4294967295, which overflows spike arithmetic done in 32 bits.
          count = uniform(random, 0, 1) ? std::numeric_limits<std::int32_t>::max()
                                        : std::numeric_limits<std::int32_t>::min();
          break;
        case 7:  // spikes of about the block spread's tenfold, either side of the bar
          count += uniform(random, -amplitude, amplitude);
          if (uniform(random, 0, 40) == 0) {
            // With an amplitude of 500 the addition is 1000 to 7120 counts, with 0 it is 0 to 120.
            count += uniform(random, 2 * amplitude, 14 * amplitude + 120);
          }
          break;
        default:  // a slow wave
          count += static_cast<std::int64_t>(amplitude * std::sin(static_cast<double>(i) / 50.0));
          break;
      }
      // The clamp keeps the cast in range should amplitudes grow; with the present ones the sums
      // stay below 500 million.
      counts.push_back(static_cast<std::int32_t>(
          std::clamp<std::int64_t>(count, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max())));
    }
    if (uniform(random, 0, 3) == 0) {
      level = uniform(random, -1'000'000, 1'000'000);
    }
  }
  // The last segment usually runs past the wanted number and is cut here.
  counts.resize(samples);
  return counts;
}

// Host values as the kernels make them, or arbitrary float bits: NaN, infinities, -0,
// subnormals among them.
std::vector<float> valuesOf(Random& random, const std::vector<std::int32_t>& counts) {
  std::vector<float> values;
  // Decided once per stretch, so a stretch holds one kind of value throughout.
  const bool arbitrary = uniform(random, 0, 2) == 0;
  // These bit patterns are the floats from 2^-31 to 2, so the factor is positive and finite.
  const float factor =
      std::bit_cast<float>(static_cast<std::uint32_t>(uniform(random, 0x30000000, 0x40000000)));
  for (const std::int32_t count : counts) {
    if (arbitrary) {
      const std::int64_t pick = uniform(random, 0, 9);
      // One value in ten is -0, one is +0 or a positive subnormal, one is infinity or a NaN, and
      // the rest take any bit pattern. Random bits alone would hardly ever give a zero.
      const std::uint32_t bits =
          pick == 0   ? 0x80000000u
          : pick == 1 ? static_cast<std::uint32_t>(uniform(random, 0, 0x7FFFFF))
          : pick == 2 ? 0x7F800000u | static_cast<std::uint32_t>(uniform(random, 0, 1))
                      : static_cast<std::uint32_t>(uniform(random, 0, 0xFFFFFFFF));
      values.push_back(std::bit_cast<float>(bits));
    } else {
      // As the kernels do for 24-bit counts, in 64 bits for the wider ones.
      values.push_back(static_cast<float>(std::int64_t{count} * 256) * factor);
    }
  }
  return values;
}

Sequence makeSequence(std::uint64_t seed, std::size_t samples) {
  Random random(seed);
  Sequence sequence;
  std::size_t total = 0;
  while (total < samples) {
    const auto length = static_cast<std::size_t>(uniform(random, 1, 120'000));
    const bool structured = uniform(random, 0, 3) != 0;
    std::vector<std::int32_t> counts =
        structured
            ? structuredCounts(random, length)
            : noise(length, static_cast<std::int32_t>(uniform(random, 1, 5'000'000)), seed + total);
    // Must come before the counts are moved into the sequence on the next line.
    sequence.values.push_back(valuesOf(random, counts));
    sequence.stretches.push_back(std::move(counts));
    total += length;
  }
  return sequence;
}

// The day fed stretch by stretch, 10 s apart, each in runs of random lengths up to
// `longestRun`.
ChannelDayQuality fedDay(const Sequence& sequence, std::int64_t longestRun, std::uint64_t seed) {
  Random random(seed);
  ChannelDayAccumulator day = startChannelDay(kDay);
  Nanoseconds start = kMidnight;
  for (std::size_t s = 0; s < sequence.stretches.size(); ++s) {
    const auto& counts = sequence.stretches[s];
    const auto& values = sequence.values[s];
    const auto size = static_cast<std::int64_t>(counts.size());
    std::int64_t index = 0;
    while (index < size) {
      // At least 1, so the loop moves on, and at most what is left of the stretch.
      const std::int64_t length = std::min(size - index, uniform(random, 1, longestRun));
      // The start is reckoned from the stretch's own start, so runs within a stretch join without
      // gap or overlap.
      const SampleRun run{start + sampleOffset(kRate, index), kRate,
                          std::span(counts).subspan(index, length),
                          std::span(values).subspan(index, length)};
      EXPECT_EQ(addRun(day, run), RunProblem::none);
      index += length;
    }
    // Ten seconds are 1000 periods, so the accumulator must see a gap. The feed has to end before
    // the next midnight, or samples the references counted would fall outside the day; fewer than
    // 420000 samples last under 70 minutes.
    start += sampleOffset(kRate, size) + seconds(10);
  }
  return finishChannelDay(day);
}

TEST(QualityFastPath, SameFiguresAsSampleBySampleRules) {
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    const Sequence sequence = makeSequence(seed, 300'000);
    SpikeFigures spikes;
    FlatFigures flat;
    ClippingFigures clipping;
    ValueSums values;
    CountSums counts;
    for (std::size_t s = 0; s < sequence.stretches.size(); ++s) {
      referenceSpikes(sequence.stretches[s], spikes);
      referenceFlat(sequence.stretches[s], flat);
      referenceClipping(sequence.stretches[s], clipping);
      referenceValues(sequence.values[s], values);
      for (const std::int32_t count : sequence.stretches[s]) {
        const std::int64_t wide = count;
        ++counts.samples;
        counts.least = std::min(counts.least, count);
        counts.greatest = std::max(counts.greatest, count);
        // Adding 2^31 makes each term non-negative, so the sum can be unsigned: the lowest count
        // adds 0, a count of 0 adds 2147483648.
        counts.offsetSum += static_cast<std::uint64_t>(wide + (std::int64_t{1} << 31));
        // At most 2^62, so the product fits in 64 bits before it is converted.
        counts.squareSum += static_cast<std::uint64_t>(wide * wide);
      }
    }
    // From single samples, where windows and equal runs always cross run borders, to a limit
    // longer than a whole stretch.
    for (const std::int64_t longestRun : {1, 13, 1'000, 5'000, 70'000, 300'000}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", runs up to " << longestRun);
      const ChannelDayQuality q = fedDay(sequence, longestRun, seed * 7 + 3);
      EXPECT_EQ(q.spikes, spikes.spikes);
      EXPECT_EQ(q.largestSpike, spikes.largest);
      EXPECT_EQ(q.clippedHigh, clipping.high);
      EXPECT_EQ(q.clippedLow, clipping.low);
      EXPECT_EQ(q.clippedRuns, clipping.runs);
      EXPECT_EQ(q.longestClippedRun, clipping.longest);
      EXPECT_EQ(q.flatSpans, flat.spans);
      EXPECT_EQ(q.flatSamples, flat.samples);
      EXPECT_EQ(q.flatTime, flat.time);
      EXPECT_EQ(q.longestFlat, flat.longest);
      EXPECT_EQ(q.samples, counts.samples);
      EXPECT_EQ(q.countMin, counts.least);
      EXPECT_EQ(q.countMax, counts.greatest);
      // The reference sums go through the same countMean as the accumulator's figure is checked
      // against, so a difference points to the sums.
      EXPECT_TRUE(sameBits(q.countMean, countMean(counts)));
      EXPECT_TRUE(sameBits(q.countRms, countRms(counts)));
      EXPECT_EQ(q.nonFiniteValues, values.nonFinite);
      EXPECT_TRUE(sameBits(q.valueMean, valueMean(values)));
      EXPECT_TRUE(sameBits(q.valueRms, valueRms(values)));
      // Without finite values there are no extremes to read from the optionals.
      if (values.finite > 0) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*q.valueMin),
                  std::bit_cast<std::uint32_t>(values.least));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*q.valueMax),
                  std::bit_cast<std::uint32_t>(values.greatest));
      }
    }
  }
}

TEST(QualityFastPath, ValueSumsPerExponentMatchInEveryChunking) {
  Random random(5);
  std::vector<float> values;
  // In the first part the mask clears the exponent bits, so the exponent is 127 and magnitudes lie
  // from 1 to below 2. Only draws from 0x80000000 up set the sign, about 1 in 257, so that slot's
  // mantissa sum keeps growing.
  for (std::int64_t i = 0; i < 300'000; ++i) {
    // Long runs of one exponent, as a quiet channel gives, then arbitrary bits.
    const auto bits =
        i < 200'000
            ? 0x3F800000u | static_cast<std::uint32_t>(uniform(random, 0, 0x807FFFFF) & 0x807FFFFF)
            : static_cast<std::uint32_t>(uniform(random, 0, 0xFFFFFFFF));
    values.push_back(std::bit_cast<float>(bits));
  }
  ValueSums expected;
  referenceValues(values, expected);
  // 65537 leaves a remainder: four full pieces and one of 37852 values. The last size passes
  // everything in one call.
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{777}, std::size_t{4'096}, std::size_t{65'537}, values.size()}) {
    SCOPED_TRACE(piece);
    ValueSums sums;
    for (std::size_t i = 0; i < values.size(); i += piece) {
      addValues(sums, std::span(values).subspan(i, std::min(piece, values.size() - i)));
    }
    EXPECT_EQ(sums.finite, expected.finite);
    EXPECT_EQ(sums.nonFinite, expected.nonFinite);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(sums.least),
              std::bit_cast<std::uint32_t>(expected.least));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(sums.greatest),
              std::bit_cast<std::uint32_t>(expected.greatest));
    // Slot 0 is unused, and the top exponent holds only non-finite values, so neither has a sum to
    // compare.
    for (std::int32_t slot = 1; slot < kFloatExponents - 1; ++slot) {
      // EXPECT_TRUE does not show the two sums, so the slot is printed to tell which one differs.
      EXPECT_TRUE(sums.mantissaSums[slot] == expected.mantissaSums[slot]) << slot;
      EXPECT_TRUE(sums.squareSums[slot] == expected.squareSums[slot]) << slot;
    }
  }
}

}  // namespace
}  // namespace zarn::quality::testing
