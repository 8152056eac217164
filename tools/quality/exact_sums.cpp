#include "exact_sums.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace zarn::quality {
namespace {

constexpr std::int64_t kCountOffset = std::int64_t{1} << 31;

// quotient + remainder / divisor: the integer part exact, one rounding for the fraction.
double meanOf(Unsigned128 sum, std::int64_t divisor) {
  const auto n = static_cast<Unsigned128>(divisor);
  return toDouble(sum / n) + toDouble(sum % n) / static_cast<double>(divisor);
}

}  // namespace

double toDouble(Unsigned128 value) {
  return static_cast<double>(value);
}
double toDouble(Signed128 value) {
  return static_cast<double>(value);
}

namespace {

// Counts of at most 2^24 in magnitude (every 24-bit sample) have squares of at most 2^48, so
// a chunk of 2^15 of them sums in 64 bits, and 64 of them sum in 32 bits; wider counts take
// the 128-bit sums one by one.
constexpr std::size_t kCountChunk = std::size_t{1} << 15;
constexpr std::size_t kNarrowSumRun = 64;
constexpr std::int32_t kNarrowCount = 1 << 24;

std::uint32_t countMagnitude(std::int32_t count) {
  const auto bits = static_cast<std::uint32_t>(count);
  return count < 0 ? 0u - bits : bits;
}

std::int64_t narrowSum(std::span<const std::int32_t> counts) {
  std::int64_t sum = 0;
  while (!counts.empty()) {
    const auto run = counts.first(std::min(kNarrowSumRun, counts.size()));
    std::int32_t runSum = 0;
    for (const std::int32_t count : run) {
      runSum += count;
    }
    sum += runSum;
    counts = counts.subspan(run.size());
  }
  return sum;
}

void addChunkTotals(CountTotals& totals, std::span<const std::int32_t> counts) {
  std::int32_t least = std::numeric_limits<std::int32_t>::max();
  std::int32_t greatest = std::numeric_limits<std::int32_t>::min();
  for (const std::int32_t count : counts) {
    least = std::min(least, count);
    greatest = std::max(greatest, count);
  }
  totals.least = std::min(totals.least, least);
  totals.greatest = std::max(totals.greatest, greatest);
  totals.samples += static_cast<std::int64_t>(counts.size());
  if (least >= -kNarrowCount && greatest <= kNarrowCount) {
    std::uint64_t squares = 0;
    for (const std::int32_t count : counts) {
      const std::uint64_t magnitude = countMagnitude(count);
      squares += magnitude * magnitude;
    }
    totals.sum += narrowSum(counts);
    totals.squares += squares;
    return;
  }
  for (const std::int32_t count : counts) {
    const std::uint64_t magnitude = countMagnitude(count);
    totals.sum += count;
    totals.squares += magnitude * magnitude;  // at most 2^62
  }
}

}  // namespace

CountTotals countTotals(std::span<const std::int32_t> counts) {
  CountTotals totals;
  while (!counts.empty()) {
    const std::size_t taken = std::min(kCountChunk, counts.size());
    addChunkTotals(totals, counts.first(taken));
    counts = counts.subspan(taken);
  }
  return totals;
}

void addTotals(CountSums& sums, const CountTotals& totals) {
  sums.samples += totals.samples;
  sums.least = std::min(sums.least, totals.least);
  sums.greatest = std::max(sums.greatest, totals.greatest);
  // The sum of count + 2^31 over the span: never negative.
  sums.offsetSum += static_cast<Unsigned128>(totals.sum + Signed128{totals.samples} * kCountOffset);
  sums.squareSum += totals.squares;
}

void addTotals(SpreadSums& sums, const CountTotals& totals) {
  sums.samples += totals.samples;
  sums.sum += totals.sum;
  sums.squareSum += totals.squares;
}

void addCounts(CountSums& sums, std::span<const std::int32_t> counts) {
  addTotals(sums, countTotals(counts));
}

std::optional<double> countMean(const CountSums& sums) {
  if (sums.samples == 0) {
    return std::nullopt;
  }
  const auto n = static_cast<Unsigned128>(sums.samples);
  // The quotient lies in [0, 2^32): the offset is taken off while it is still an integer.
  const auto whole = static_cast<std::int64_t>(sums.offsetSum / n) - kCountOffset;
  return static_cast<double>(whole) +
         toDouble(sums.offsetSum % n) / static_cast<double>(sums.samples);
}

std::optional<double> countRms(const CountSums& sums) {
  if (sums.samples == 0) {
    return std::nullopt;
  }
  return std::sqrt(meanOf(sums.squareSum, sums.samples));
}

namespace {

// A finite float's bits as a signed integer in the order of the values, -0 below +0.
std::int32_t orderKey(std::uint32_t bits) {
  const auto key = static_cast<std::int32_t>(bits);
  return key ^ ((key >> 31) & 0x7FFFFFFF);
}

float fromOrderKey(std::int32_t key) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(key ^ ((key >> 31) & 0x7FFFFFFF)));
}

// Values are summed per exponent in 64 bits over a chunk, then into the 128-bit sums. The
// sums alternate between kLanes tables, so that consecutive values of one exponent do not
// wait on each other. A lane takes at most kChunk / kLanes + kLanes values of a chunk, each
// square below 2^48: their sum stays below 2^63.
constexpr std::size_t kLanes = 4;
constexpr std::size_t kChunk = std::size_t{1} << 16;
// Infinite and NaN values go to the unused exponent 255 of the chunk's tables, to keep the
// loop free of branches; they are counted, not summed.
constexpr std::uint32_t kNonFiniteSlot = 0xFFu;

struct ExponentSums {
  std::int64_t mantissas = 0;
  std::uint64_t squares = 0;
};
using ChunkSums = std::array<std::array<ExponentSums, kFloatExponents>, kLanes>;

void addToLane(std::array<ExponentSums, kFloatExponents>& lane, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t exponent = bits >> 23 & 0xFFu;
  const std::uint32_t fraction = bits & 0x7FFFFFu;
  const std::uint32_t mantissa = exponent == 0 ? fraction : (fraction | 0x800000u);
  const std::uint32_t slot = exponent == 0 ? 1 : exponent;
  const std::int64_t sign = -static_cast<std::int64_t>(bits >> 31);  // 0 or -1
  ExponentSums& sums = lane[slot];
  sums.mantissas += (static_cast<std::int64_t>(mantissa) ^ sign) - sign;
  sums.squares += std::uint64_t{mantissa} * mantissa;
}

// The least and greatest finite value and the number of others, in a pass of its own that
// the compiler vectorises: masks in place of branches.
void addExtremes(ValueSums& sums, std::span<const float> values) {
  std::int32_t least = orderKey(std::bit_cast<std::uint32_t>(sums.least));
  std::int32_t greatest = orderKey(std::bit_cast<std::uint32_t>(sums.greatest));
  std::uint32_t nonFinite = 0;
  for (const float value : values) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t isNonFinite =
        static_cast<std::uint32_t>((bits & 0x7F800000u) == 0x7F800000u);
    const auto skip = -static_cast<std::int32_t>(isNonFinite);  // all ones for a non-finite value
    const std::int32_t key = orderKey(bits);
    least = std::min(least, (key & ~skip) | (std::numeric_limits<std::int32_t>::max() & skip));
    greatest =
        std::max(greatest, (key & ~skip) | (std::numeric_limits<std::int32_t>::min() & skip));
    nonFinite += isNonFinite;
  }
  sums.nonFinite += nonFinite;
  sums.finite += static_cast<std::int64_t>(values.size() - nonFinite);
  sums.least = fromOrderKey(least);
  sums.greatest = fromOrderKey(greatest);
}

void addChunk(ValueSums& sums, std::span<const float> values, ChunkSums& chunk) {
  chunk = ChunkSums{};
  addExtremes(sums, values);
  std::size_t i = 0;
  for (; i + kLanes <= values.size(); i += kLanes) {
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      addToLane(chunk[lane], values[i + lane]);
    }
  }
  for (; i < values.size(); ++i) {
    addToLane(chunk[0], values[i]);
  }
  for (const auto& lane : chunk) {
    for (std::uint32_t slot = 1; slot < kNonFiniteSlot; ++slot) {
      sums.mantissaSums[slot] += lane[slot].mantissas;
      sums.squareSums[slot] += lane[slot].squares;
    }
  }
}

// One value straight into the 128-bit sums: for short spans, where a chunk's tables would
// cost more than they save.
void addValue(ValueSums& sums, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t exponent = bits >> 23 & 0xFFu;
  if (exponent == kNonFiniteSlot) {
    ++sums.nonFinite;
    return;
  }
  const std::uint32_t fraction = bits & 0x7FFFFFu;
  const std::uint32_t mantissa = exponent == 0 ? fraction : (fraction | 0x800000u);
  const std::uint32_t slot = exponent == 0 ? 1 : exponent;
  const auto signedMantissa = static_cast<std::int64_t>(mantissa);
  sums.mantissaSums[slot] += (bits >> 31) != 0 ? -signedMantissa : signedMantissa;
  sums.squareSums[slot] += std::uint64_t{mantissa} * mantissa;
  ++sums.finite;
  const std::int32_t key = orderKey(bits);
  if (key < orderKey(std::bit_cast<std::uint32_t>(sums.least))) {
    sums.least = value;
  }
  if (key > orderKey(std::bit_cast<std::uint32_t>(sums.greatest))) {
    sums.greatest = value;
  }
}

constexpr std::size_t kShortSpan = 4096;

}  // namespace

void addValues(ValueSums& sums, std::span<const float> values) {
  if (values.size() < kShortSpan) {
    for (const float value : values) {
      addValue(sums, value);
    }
    return;
  }
  ChunkSums chunk;
  while (!values.empty()) {
    const std::size_t taken = std::min(kChunk, values.size());
    addChunk(sums, values.first(taken), chunk);
    values = values.subspan(taken);
  }
}

std::optional<double> valueMean(const ValueSums& sums) {
  if (sums.finite == 0) {
    return std::nullopt;
  }
  double total = 0;
  for (std::int32_t slot = 1; slot < kFloatExponents - 1; ++slot) {
    total += std::ldexp(toDouble(sums.mantissaSums[slot]), slot - 150);
  }
  return total / static_cast<double>(sums.finite);
}

std::optional<double> valueRms(const ValueSums& sums) {
  if (sums.finite == 0) {
    return std::nullopt;
  }
  double total = 0;
  for (std::int32_t slot = 1; slot < kFloatExponents - 1; ++slot) {
    total += std::ldexp(toDouble(sums.squareSums[slot]), 2 * (slot - 150));
  }
  return std::sqrt(total / static_cast<double>(sums.finite));
}

void addSpread(SpreadSums& sums, std::span<const std::int32_t> counts) {
  addTotals(sums, countTotals(counts));
}

std::optional<double> rmsAboutMean(const SpreadSums& sums) {
  if (sums.samples == 0) {
    return std::nullopt;
  }
  const auto n = static_cast<double>(sums.samples);
  if (sums.samples < (std::int64_t{1} << 32)) {
    // Both products stay below 2^126, and n x sum of squares >= sum^2 (Cauchy-Schwarz).
    const Unsigned128 magnitude = static_cast<Unsigned128>(sums.sum < 0 ? -sums.sum : sums.sum);
    const Unsigned128 spread =
        static_cast<Unsigned128>(sums.samples) * sums.squareSum - magnitude * magnitude;
    return std::sqrt(toDouble(spread)) / n;
  }
  const double mean = toDouble(sums.sum) / n;
  return std::sqrt(std::max(0.0, toDouble(sums.squareSum) / n - mean * mean));
}

}  // namespace zarn::quality
