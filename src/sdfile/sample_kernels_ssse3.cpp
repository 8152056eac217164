#include "sdfile/sample_kernels.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include "sdfile/sample_kernels_x86.h"

namespace zarn {
namespace {

// As SSE2, with one byte shuffle placing four samples at a time.
struct Ssse3Steps {
  static constexpr std::int32_t kGroupRecords = 4;
  static constexpr std::int32_t kLeadBytes = 0;
  static constexpr std::int32_t kVectorFloats = 4;
  static constexpr std::int32_t kVectorBytes = kVectorFloats * zarn_head::kSampleBytes;
  // Each vector reads 16 bytes for its 12; the last of a group thus reads 4 past it.
  static constexpr std::int32_t kGroupReadBytes = 4 * kVectorBytes + 16;

  struct Constants {
    __m128 factors[5];  // the factor of each float of the group's five vectors
    __m128i shuffle;
  };

  // Lane j takes bytes 3j..3j+2 into its top three bytes and a zero (an index with the top
  // bit set) into its lowest: the sample times 256.
  __attribute__((target("ssse3"))) static Constants constants(const float* factors) {
    float factorsByFloat[5 * kVectorFloats];
    x86_kernels::repeatFactors(factors, factorsByFloat, 5 * kVectorFloats);
    Constants constants;
    for (std::int32_t v = 0; v < 5; ++v) {
      constants.factors[v] = _mm_loadu_ps(factorsByFloat + kVectorFloats * v);
    }
    constants.shuffle = _mm_setr_epi8(-128, 0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11);
    return constants;
  }

  // Four records; reads kGroupReadBytes bytes from raw.
  __attribute__((target("ssse3"))) static void convertGroup(const std::uint8_t* raw,
                                                            const Constants& constants,
                                                            float* out) {
#pragma GCC unroll 5
    for (std::int32_t v = 0; v < 5; ++v) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + v * kVectorBytes));
      const __m128 samples = _mm_cvtepi32_ps(_mm_shuffle_epi8(bytes, constants.shuffle));
      _mm_storeu_ps(out + v * kVectorFloats, _mm_mul_ps(constants.factors[v], samples));
    }
  }
};

}  // namespace

__attribute__((target("ssse3"))) void convertRecordsSsse3(const std::uint8_t* raw,
                                                          std::int32_t records,
                                                          const float* factors, float* out) {
  x86_kernels::convertInGroups<Ssse3Steps>(raw, records, factors, out);
}

}  // namespace zarn

#endif
