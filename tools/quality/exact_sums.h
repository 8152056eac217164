// Sums over a channel-day's samples kept exactly, so that the mean and RMS depend on the
// samples alone: not on the order they arrive in, not on how a day is split into runs.
//
// Counts: the sum of count + 2^31 (never negative) and the sum of squares, in unsigned
// 128 bits, which no number of samples a day can hold reaches. The mean is the exact
// quotient plus the remainder divided in double; the RMS is the square root of the mean
// square, formed the same way.
//
// Host values: each finite float32 is m x 2^(e - 150) with an integer m below 2^24; its m is
// added, with its sign, to a 128-bit sum for its exponent e, and m^2 to a sum of squares for
// e. At the end each exponent's exact sum becomes a double once, scaled by its power of two,
// and the doubles are added from the smallest exponent to the largest. Infinite and NaN
// values have no place in a mean; they are counted apart.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace zarn::quality {

__extension__ typedef unsigned __int128 Unsigned128;
__extension__ typedef __int128 Signed128;

struct CountSums {
  std::int64_t samples = 0;
  std::int32_t least = std::numeric_limits<std::int32_t>::max();
  std::int32_t greatest = std::numeric_limits<std::int32_t>::min();
  Unsigned128 offsetSum = 0;  // sum of count + 2^31
  Unsigned128 squareSum = 0;
};

void addCounts(CountSums& sums, std::span<const std::int32_t> counts);
// None without samples.
std::optional<double> countMean(const CountSums& sums);
std::optional<double> countRms(const CountSums& sums);

// The float32 exponent field, 1..254 for finite values (subnormals share 1 with the
// smallest normals), as the index of its sums.
inline constexpr std::int32_t kFloatExponents = 256;

struct ValueSums {
  std::int64_t finite = 0;
  std::int64_t nonFinite = 0;
  // The least and greatest finite value; -0 counts as below +0.
  float least = std::numeric_limits<float>::infinity();
  float greatest = -std::numeric_limits<float>::infinity();
  std::array<Signed128, kFloatExponents> mantissaSums{};
  std::array<Unsigned128, kFloatExponents> squareSums{};
};

void addValues(ValueSums& sums, std::span<const float> values);
// Over the finite values; none without any.
std::optional<double> valueMean(const ValueSums& sums);
std::optional<double> valueRms(const ValueSums& sums);

// Sums for the RMS about the mean of a stretch of counts (an hour's noise).
struct SpreadSums {
  std::int64_t samples = 0;
  Signed128 sum = 0;
  Unsigned128 squareSum = 0;
};

void addSpread(SpreadSums& sums, std::span<const std::int32_t> counts);
// sqrt(n x sum of squares - sum^2) / n, the square root taken of the exact integer below
// 2^32 samples, in double beyond. None without samples.
std::optional<double> rmsAboutMean(const SpreadSums& sums);

// The extremes and exact sums of a span of counts, to be added to both a day's and an hour's
// sums from one pass.
struct CountTotals {
  std::int64_t samples = 0;
  std::int32_t least = std::numeric_limits<std::int32_t>::max();
  std::int32_t greatest = std::numeric_limits<std::int32_t>::min();
  Signed128 sum = 0;
  Unsigned128 squares = 0;
};

CountTotals countTotals(std::span<const std::int32_t> counts);
void addTotals(CountSums& sums, const CountTotals& totals);
void addTotals(SpreadSums& sums, const CountTotals& totals);

// The exact 128-bit value as the nearest double.
double toDouble(Unsigned128 value);
double toDouble(Signed128 value);

}  // namespace zarn::quality
