#include "sdfile/sample_kernels.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include "sdfile/sample_kernels_x86.h"

namespace zarn {
namespace {

// Sixteen records a step, sixteen samples a vector: a masked load brings exactly the 48
// bytes of the vector (masked bytes are never touched, so nothing is read past them), one
// byte permutation across the whole register places them.
struct Avx512VbmiSteps {
  static constexpr std::int32_t kGroupRecords = 16;
  static constexpr std::int32_t kLeadBytes = 0;
  static constexpr std::int32_t kVectorFloats = 16;
  static constexpr std::int32_t kVectorBytes = kVectorFloats * zarn_head::kSampleBytes;
  static constexpr std::int32_t kGroupReadBytes = 5 * kVectorBytes;
  static constexpr unsigned long long kVectorByteMask = (1ull << kVectorBytes) - 1;

  struct Constants {
    __m512 factors[5];  // the factor of each float of the group's five vectors
    __m512i permutation;
  };

  // Lane j takes bytes 3j..3j+2 into its top three bytes; its lowest comes from the zeros
  // the masked load leaves in byte 63.
  __attribute__((target("avx512f,avx512bw,avx512vbmi"))) static Constants constants(
      const float* factors) {
    float factorsByFloat[5 * kVectorFloats];
    x86_kernels::repeatFactors(factors, factorsByFloat, 5 * kVectorFloats);
    Constants constants;
    for (std::int32_t v = 0; v < 5; ++v) {
      constants.factors[v] = _mm512_loadu_ps(factorsByFloat + kVectorFloats * v);
    }
    alignas(64) std::uint8_t indices[64];
    for (std::int32_t lane = 0; lane < kVectorFloats; ++lane) {
      indices[4 * lane] = 63;
      for (std::int32_t byte = 0; byte < 3; ++byte) {
        indices[4 * lane + 1 + byte] = static_cast<std::uint8_t>(3 * lane + byte);
      }
    }
    constants.permutation = _mm512_load_si512(indices);
    return constants;
  }

  // Sixteen records; reads exactly their 240 bytes.
  __attribute__((target("avx512f,avx512bw,avx512vbmi"))) static void convertGroup(
      const std::uint8_t* raw, const Constants& constants, float* out) {
#pragma GCC unroll 5
    for (std::int32_t v = 0; v < 5; ++v) {
      const __m512i bytes = _mm512_maskz_loadu_epi8(kVectorByteMask, raw + v * kVectorBytes);
      // The zero-masking forms with every lane kept: the same results, without the
      // undefined pass-through operand of the plain forms.
      const __m512i placed = _mm512_maskz_permutexvar_epi8(~0ull, constants.permutation, bytes);
      const __m512 samples = _mm512_maskz_cvtepi32_ps(0xFFFF, placed);
      _mm512_storeu_ps(out + v * kVectorFloats, _mm512_mul_ps(constants.factors[v], samples));
    }
  }
};

}  // namespace

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void convertRecordsAvx512Vbmi(
    const std::uint8_t* raw, std::int32_t records, const float* factors, float* out) {
  x86_kernels::convertInGroups<Avx512VbmiSteps>(raw, records, factors, out);
}

}  // namespace zarn

#endif
