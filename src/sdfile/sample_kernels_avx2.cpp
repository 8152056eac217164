#include "sdfile/sample_kernels.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include "sdfile/sample_kernels_x86.h"

namespace zarn {
namespace {

constexpr std::int32_t kGroupRecords = 8;
constexpr std::int32_t kGroupFloats = kGroupRecords * zarn_head::kChannels;
constexpr std::int32_t kVectorFloats = 8;
constexpr std::int32_t kVectorBytes = kVectorFloats * zarn_head::kSampleBytes;
constexpr std::int32_t kVectors = kGroupFloats / kVectorFloats;
// Each vector reads 16 bytes at its start and 16 at its fifth sample (the byte shuffle works
// within each 128-bit half), 28 for its 24; the last of the group thus reads 4 past it.
static_assert((kVectors - 1) * kVectorBytes + 28 - kGroupRecords * zarn_head::kRecordBytes <=
              x86_kernels::kMaxOverhangBytes);

// In each half, lane j takes bytes 3j..3j+2 into its top three bytes and a zero into its
// lowest: the sample times 256.
__attribute__((target("avx2"))) __m256i placeSamplesShuffle() {
  return _mm256_setr_epi8(-128, 0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11,  //
                          -128, 0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11);
}

}  // namespace

__attribute__((target("avx2"))) void convertRecordsAvx2(const std::uint8_t* raw,
                                                        std::int32_t records, const float* factors,
                                                        float* out) {
  float factorsByFloat[kGroupFloats];
  x86_kernels::repeatFactors(factors, factorsByFloat, kGroupFloats);
  __m256 groupFactors[kVectors];
  for (std::int32_t v = 0; v < kVectors; ++v) {
    groupFactors[v] = _mm256_loadu_ps(factorsByFloat + kVectorFloats * v);
  }
  const __m256i shuffle = placeSamplesShuffle();
  const std::int32_t grouped = x86_kernels::recordsInGroups(records, kGroupRecords);
  for (std::int32_t record = 0; record < grouped; record += kGroupRecords) {
    for (std::int32_t v = 0; v < kVectors; ++v) {
      const __m256i bytes =
          _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(raw + kVectorBytes * v + 12),
                              reinterpret_cast<const __m128i*>(raw + kVectorBytes * v));
      const __m256i placed = _mm256_shuffle_epi8(bytes, shuffle);
      _mm256_storeu_ps(out + kVectorFloats * v,
                       _mm256_mul_ps(groupFactors[v], _mm256_cvtepi32_ps(placed)));
    }
    raw += kGroupRecords * zarn_head::kRecordBytes;
    out += kGroupFloats;
  }
  convertRecordsScalar(raw, records - grouped, factors, out);
}

}  // namespace zarn

#endif
