#include "sdfile/sample_kernels.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include "sdfile/sample_kernels_x86.h"

namespace zarn {
namespace {

// Eight records a step, eight samples a vector. The byte shuffle works within each 128-bit
// half, so one 32-byte load from 4 bytes before the vector's first sample puts samples 0..3
// in bytes 4..15 of the low half and samples 4..7 in bytes 0..11 of the high half.
struct Avx2Steps {
  static constexpr std::int32_t kGroupRecords = 8;
  static constexpr std::int32_t kLeadBytes = 4;
  static constexpr std::int32_t kVectorFloats = 8;
  static constexpr std::int32_t kVectorBytes = kVectorFloats * zarn_head::kSampleBytes;
  // The last vector's load ends 28 bytes after its start, 4 past the group.
  static constexpr std::int32_t kGroupReadBytes = 4 * kVectorBytes + 28;

  struct Constants {
    __m256 factors[5];  // the factor of each float of the group's five vectors
    __m256i shuffle;
  };

  // Lane j of each half takes its sample's three bytes into its top three bytes and a zero
  // (an index with the top bit set) into its lowest: the sample times 256.
  __attribute__((target("avx2"))) static Constants constants(const float* factors) {
    float factorsByFloat[5 * kVectorFloats];
    x86_kernels::repeatFactors(factors, factorsByFloat, 5 * kVectorFloats);
    Constants constants;
    for (std::int32_t v = 0; v < 5; ++v) {
      constants.factors[v] = _mm256_loadu_ps(factorsByFloat + kVectorFloats * v);
    }
    constants.shuffle =
        _mm256_setr_epi8(-128, 4, 5, 6, -128, 7, 8, 9, -128, 10, 11, 12, -128, 13, 14, 15,  //
                         -128, 0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11);
    return constants;
  }

  // Eight records; reads from kLeadBytes before raw to kGroupReadBytes after it.
  __attribute__((target("avx2"))) static void convertGroup(const std::uint8_t* raw,
                                                           const Constants& constants, float* out) {
#pragma GCC unroll 5
    for (std::int32_t v = 0; v < 5; ++v) {
      const __m256i bytes =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + v * kVectorBytes - kLeadBytes));
      const __m256 samples = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(bytes, constants.shuffle));
      _mm256_storeu_ps(out + v * kVectorFloats, _mm256_mul_ps(constants.factors[v], samples));
    }
  }
};

}  // namespace

__attribute__((target("avx2"))) void convertRecordsAvx2(const std::uint8_t* raw,
                                                        std::int32_t records, const float* factors,
                                                        float* out) {
  x86_kernels::convertInGroups<Avx2Steps>(raw, records, factors, out);
}

}  // namespace zarn

#endif
