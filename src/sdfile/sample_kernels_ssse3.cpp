#include "sdfile/sample_kernels.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include "sdfile/sample_kernels_x86.h"

namespace zarn {
namespace {

constexpr std::int32_t kGroupRecords = 4;
constexpr std::int32_t kGroupFloats = kGroupRecords * zarn_head::kChannels;
constexpr std::int32_t kVectorFloats = 4;
constexpr std::int32_t kVectorBytes = kVectorFloats * zarn_head::kSampleBytes;
constexpr std::int32_t kVectors = kGroupFloats / kVectorFloats;
// Each vector reads 16 bytes for its 12; the last of the group thus reads 4 past it.
static_assert((kVectors - 1) * kVectorBytes + 16 - kGroupRecords * zarn_head::kRecordBytes <=
              x86_kernels::kMaxOverhangBytes);

// Lane j takes bytes 3j..3j+2 into its top three bytes and a zero (index with the top bit
// set) into its lowest: the sample times 256.
__attribute__((target("ssse3"))) __m128i placeSamplesShuffle() {
  return _mm_setr_epi8(-128, 0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11);
}

}  // namespace

__attribute__((target("ssse3"))) void convertRecordsSsse3(const std::uint8_t* raw,
                                                          std::int32_t records,
                                                          const float* factors, float* out) {
  float factorsByFloat[kGroupFloats];
  x86_kernels::repeatFactors(factors, factorsByFloat, kGroupFloats);
  __m128 groupFactors[kVectors];
  for (std::int32_t v = 0; v < kVectors; ++v) {
    groupFactors[v] = _mm_loadu_ps(factorsByFloat + kVectorFloats * v);
  }
  const __m128i shuffle = placeSamplesShuffle();
  const std::int32_t grouped = x86_kernels::recordsInGroups(records, kGroupRecords);
  for (std::int32_t record = 0; record < grouped; record += kGroupRecords) {
    for (std::int32_t v = 0; v < kVectors; ++v) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + kVectorBytes * v));
      const __m128 samples = _mm_cvtepi32_ps(_mm_shuffle_epi8(bytes, shuffle));
      _mm_storeu_ps(out + kVectorFloats * v, _mm_mul_ps(groupFactors[v], samples));
    }
    raw += kGroupRecords * zarn_head::kRecordBytes;
    out += kGroupFloats;
  }
  convertRecordsScalar(raw, records - grouped, factors, out);
}

}  // namespace zarn

#endif
