#include "sdfile/sample_kernels.h"

#if defined(__i386__) || defined(__x86_64__)

#include <emmintrin.h>

#include "sdfile/sample_kernels_x86.h"

namespace zarn {
namespace {

// Four records a step, four samples a vector; every x86 processor the plug-in runs on.
struct Sse2Steps {
  static constexpr std::int32_t kGroupRecords = 4;
  static constexpr std::int32_t kLeadBytes = 0;
  static constexpr std::int32_t kVectorFloats = 4;
  static constexpr std::int32_t kVectorBytes = kVectorFloats * zarn_head::kSampleBytes;
  // Each vector reads 16 bytes for its 12; the last of a group thus reads 4 past it.
  static constexpr std::int32_t kGroupReadBytes = 4 * kVectorBytes + 16;

  struct Constants {
    __m128 factors[5];  // the factor of each float of the group's five vectors
  };

  static Constants constants(const float* factors) {
    float factorsByFloat[5 * kVectorFloats];
    x86_kernels::repeatFactors(factors, factorsByFloat, 5 * kVectorFloats);
    Constants constants;
    for (std::int32_t v = 0; v < 5; ++v) {
      constants.factors[v] = _mm_loadu_ps(factorsByFloat + kVectorFloats * v);
    }
    return constants;
  }

  // Lane j of the result: bytes 3j..3j+2 of `bytes` in its top three bytes, its low byte 0,
  // which is the sample times 256. Lanes 0 and 2 start at bytes 0 and 6 of `halves` (bytes
  // 0..7, then 6..13), lanes 1 and 3 at bytes 3 and 9, one byte later in `shifted`; each
  // lane then moves up by a byte.
  static __m128i placeSamples(__m128i bytes) {
    const __m128i halves = _mm_unpacklo_epi64(bytes, _mm_srli_si128(bytes, 6));
    const __m128i shifted = _mm_slli_si128(halves, 1);
    const __m128 evenThenOdd = _mm_shuffle_ps(_mm_castsi128_ps(halves), _mm_castsi128_ps(shifted),
                                              _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i inOrder =
        _mm_shuffle_epi32(_mm_castps_si128(evenThenOdd), _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_slli_epi32(inOrder, 8);
  }

  // Four records; reads kGroupReadBytes bytes from raw.
  static void convertGroup(const std::uint8_t* raw, const Constants& constants, float* out) {
#pragma GCC unroll 5
    for (std::int32_t v = 0; v < 5; ++v) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + v * kVectorBytes));
      const __m128 samples = _mm_cvtepi32_ps(placeSamples(bytes));
      _mm_storeu_ps(out + v * kVectorFloats, _mm_mul_ps(constants.factors[v], samples));
    }
  }
};

}  // namespace

void convertRecordsSse2(const std::uint8_t* raw, std::int32_t records, const float* factors,
                        float* out) {
  x86_kernels::convertInGroups<Sse2Steps>(raw, records, factors, out);
}

}  // namespace zarn

#endif
