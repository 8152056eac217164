// encodeRatio over a sweep of float32 bit patterns: it must end, stay inside its field and,
// wherever the continued fraction stays inside 32 bits, agree with a plain transcription of
// the packing rule. Meant to run under the sanitize preset as well.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "import/header_population.h"

namespace zarn {
namespace {

// The packing rule step by step, in 64-bit integers; no value when a term or a convergent
// leaves the 32-bit range (or the argument is not finite), where the rule says nothing.
std::optional<std::uint32_t> referencePacking(float gain) {
  const float single = gain > -0.000001f ? gain : -1.0f / gain;
  double x = single;
  if (x < 0.000001) {
    x = 1.0;
  }
  if (!std::isfinite(x)) {
    return std::nullopt;
  }
  double r = 1.0 / x;
  const double tol = 0.0000001 * x;
  std::int64_t h = 1, hPrevious = 0, k = 0, kPrevious = 1;
  for (int j = 1; j <= 1001; ++j) {
    const double y = 1.0 / r;
    if (!(y < 2147483648.0)) {
      return std::nullopt;
    }
    const auto t = static_cast<std::int64_t>(std::floor(y));
    const std::int64_t hNext = t * h + hPrevious;
    const std::int64_t kNext = t * k + kPrevious;
    if (hNext > INT32_MAX || kNext > INT32_MAX) {
      return std::nullopt;
    }
    hPrevious = h;
    h = hNext;
    kPrevious = k;
    k = kNext;
    r = y - static_cast<double>(t);
    if (std::fabs(x - static_cast<double>(h) / static_cast<double>(k)) < tol) {
      break;
    }
  }
  while (h >= 32767 || k >= 32767) {
    h /= 2;
    k /= 2;
  }
  return 0x80000000u | static_cast<std::uint32_t>(k) << 16 | static_cast<std::uint32_t>(h);
}

std::vector<std::uint32_t> sweepPatterns() {
  std::vector<std::uint32_t> patterns;
  // Every 2^10-th pattern: all exponents, both signs, zeros, infinities and NaNs.
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 1u << 10) {
    patterns.push_back(static_cast<std::uint32_t>(bits));
  }
  const std::uint32_t specials[] = {
      0x00000001u, 0x007FFFFFu, 0x00800000u, 0x80000001u, 0x807FFFFFu,  // subnormals, normals
      0x7F7FFFFFu, 0xFF7FFFFFu, 0x7F800001u, 0x7FBFFFFFu, 0x7FFFFFFFu,  // extremes, NaNs
      0xFF800001u, 0xFFFFFFFFu, 0x4EFFFFFFu, 0x4F000000u, 0x4F000001u,  // around 2^31
      0x46FFFC00u, 0x46FFFE00u, 0x47000000u,                            // 32766, 32767, 32768
      0x358637BDu, 0x358637BEu, 0xB58637BDu, 0xB58637BCu,               // around 1e-6
      0x3F800000u, 0x3F800001u, 0x3F7FFFFFu, 0x40490FDBu,               // near 1, pi
  };
  patterns.insert(patterns.end(), std::begin(specials), std::end(specials));
  return patterns;
}

TEST(EncodeRatioSweep, EndsStaysInItsFieldAndFollowsThePackingRule) {
  int compared = 0;
  for (const std::uint32_t bits : sweepPatterns()) {
    const float gain = std::bit_cast<float>(bits);
    const auto packed = static_cast<std::uint32_t>(encodeRatio(gain));
    const std::uint32_t numerator = packed & 0xFFFFu;
    const std::uint32_t denominator = (packed >> 16) & 0x7FFFu;
    ASSERT_EQ(packed >> 31, 1u) << std::hex << bits;
    ASSERT_LT(numerator, 32767u) << std::hex << bits;
    ASSERT_LT(denominator, 32767u) << std::hex << bits;
    if (std::isnan(gain) || std::isinf(gain)) {
      ASSERT_EQ(packed, 0x80010001u) << std::hex << bits;
      continue;
    }
    if (const auto expected = referencePacking(gain)) {
      ++compared;
      ASSERT_EQ(packed, *expected) << std::hex << "pattern 0x" << bits;
    } else {
      // Only gains of 2^31 and more leave 32 bits; they saturate like 32767 does.
      ASSERT_GE(gain, 2147483648.0f) << std::hex << "pattern 0x" << bits;
      ASSERT_EQ(packed, 0x80003FFFu) << std::hex << "pattern 0x" << bits;
    }
  }
  // Most of the sweep lies where the rule is defined.
  EXPECT_GT(compared, 2000000);
}

}  // namespace
}  // namespace zarn
