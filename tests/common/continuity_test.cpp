// The one continuity rule: a run continues another within the tolerance, exactly at it
// included, either way; the tolerances it is given are capped so that a time plus one stays
// inside int64, and record-time steps saturate instead of overflowing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/continuity.h"

namespace zarn::sdtool::testing {
namespace {

TEST(Continuity, AJointWithinTheToleranceEitherWayContinues) {
  struct Case {
    Nanoseconds step;
    Nanoseconds tolerance;
    Joint joint;
  };
  const Case cases[] = {
      {0, 0, Joint::continues},
      {1, 0, Joint::gap},
      {-1, 0, Joint::overlap},
      {5'000'000, 5'000'000, Joint::continues},
      {-5'000'000, 5'000'000, Joint::continues},
      {5'000'001, 5'000'000, Joint::gap},
      {-5'000'001, 5'000'000, Joint::overlap},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jointOf(c.step, c.tolerance), c.joint) << c.step << " within " << c.tolerance;
  }
}

TEST(Continuity, TolerancesAreRoundedAndCapped) {
  EXPECT_EQ(halfSamplePeriod(100.0), 5'000'000);
  EXPECT_EQ(halfSamplePeriod(1.5), 333'333'333);
  EXPECT_EQ(halfSamplePeriod(static_cast<double>(4321.123f)), 115'711);
  EXPECT_EQ(halfSamplePeriod(1e-12), 1'000'000'000'000'000'000);
  EXPECT_EQ(toleranceOfSeconds(0.01), 10'000'000);
  EXPECT_EQ(toleranceOfSeconds(-1.0), 0);
  EXPECT_EQ(toleranceOfSeconds(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(toleranceOfSeconds(std::numeric_limits<double>::infinity()), 1'000'000'000'000'000'000);
}

TEST(Continuity, RecordTimeStepsInNanosecondsSaturate) {
  EXPECT_EQ(stepOfMicroseconds(0), 0);
  EXPECT_EQ(stepOfMicroseconds(-5000), -5'000'000);
  constexpr Nanoseconds kLargest = std::numeric_limits<Nanoseconds>::max() / 1000 * 1000;
  EXPECT_EQ(stepOfMicroseconds(std::numeric_limits<MicroTime>::max()), kLargest);
  EXPECT_EQ(stepOfMicroseconds(std::numeric_limits<MicroTime>::min()), -kLargest);
  // Such a step is a gap or an overlap whatever the tolerance.
  EXPECT_EQ(jointOf(stepOfMicroseconds(32'000'000'000'000'000), halfSamplePeriod(1e-12)),
            Joint::gap);
}

}  // namespace
}  // namespace zarn::sdtool::testing
