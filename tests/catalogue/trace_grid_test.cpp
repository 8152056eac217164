// The sample grid a catalogued trace keeps: times read back to the microsecond find their
// sample, times between samples find none, and no input makes an undefined conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "trace_grid.h"

namespace zarn::catalogue {
namespace {

// A rate off the microsecond grid and a first sample between microseconds.
constexpr double kRate = 4321.123;
constexpr NanoTime kFirst = 1700006400 * kNanosecondsPerSecond + 123456789;

TEST(TraceGrid, TimesNearASampleFindItAndOthersNone) {
  const NanoTime dayLater = *gridTime(kFirst, kRate, 373345027);
  struct Case {
    NanoTime time;
    std::optional<std::int64_t> index;
  };
  const Case cases[] = {
      {kFirst, 0},
      {kFirst - 1999, 0},
      {kFirst + 2000, 0},
      {kFirst + 2001, std::nullopt},
      {kFirst - 3000, std::nullopt},
      // Half a sample (about 115.7 us) away lies no sample.
      {kFirst + 115710, std::nullopt},
      {dayLater, 373345027},
      // The microsecond a day file's record time gives, rounded down and up.
      {dayLater / 1000 * 1000, 373345027},
      {(dayLater + 999) / 1000 * 1000, 373345027},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gridIndex(kFirst, kRate, c.time), c.index) << c.time - kFirst;
  }
}

TEST(TraceGrid, SampleTimesAreExactToTheNanosecond) {
  EXPECT_EQ(gridTime(kFirst, kRate, 0), kFirst);
  // 4321123 samples at 4321.123 Hz are exactly 1000 s.
  EXPECT_EQ(gridTime(kFirst, kRate, 4321123), kFirst + 1000 * kNanosecondsPerSecond);
  EXPECT_EQ(gridTime(0, 100.0, -3), -30000000);
}

TEST(TraceGrid, UnusableRatesAndOutOfRangeTimesGiveNothing) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr NanoTime most = std::numeric_limits<NanoTime>::max();
  constexpr NanoTime least = std::numeric_limits<NanoTime>::min();
  for (const double rate : {0.0, -100.0, nan, inf}) {
    EXPECT_EQ(gridTime(kFirst, rate, 1), std::nullopt) << rate;
    EXPECT_EQ(gridIndex(kFirst, rate, kFirst), std::nullopt) << rate;
  }
  EXPECT_EQ(gridTime(most - 5, 1.0, 1), std::nullopt);
  EXPECT_EQ(gridTime(least, 1.0, -1), std::nullopt);
  EXPECT_EQ(gridTime(0, 1e-9, std::numeric_limits<std::int64_t>::max()), std::nullopt);
  EXPECT_EQ(gridIndex(least, 1e9, most), std::nullopt);
  EXPECT_EQ(gridIndex(most, 1.0, least), std::nullopt);
}

}  // namespace
}  // namespace zarn::catalogue
