#include "sdfile/sample_kernels.h"

#if defined(__i386__) || defined(__x86_64__)

#include <emmintrin.h>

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

// Lane j of the result: bytes 3j..3j+2 of `bytes` in its top three bytes, its low byte 0,
// which is the sample times 256.
__m128i placeSamples(__m128i bytes, const __m128i (&masks)[kVectorFloats]) {
  const __m128i lane0 = _mm_and_si128(_mm_slli_si128(bytes, 1), masks[0]);
  const __m128i lane1 = _mm_and_si128(_mm_slli_si128(bytes, 2), masks[1]);
  const __m128i lane2 = _mm_and_si128(_mm_slli_si128(bytes, 3), masks[2]);
  const __m128i lane3 = _mm_and_si128(_mm_slli_si128(bytes, 4), masks[3]);
  return _mm_or_si128(_mm_or_si128(lane0, lane1), _mm_or_si128(lane2, lane3));
}

}  // namespace

void convertRecordsSse2(const std::uint8_t* raw, std::int32_t records, const float* factors,
                        float* out) {
  float factorsByFloat[kGroupFloats];
  x86_kernels::repeatFactors(factors, factorsByFloat, kGroupFloats);
  __m128 groupFactors[kVectors];
  for (std::int32_t v = 0; v < kVectors; ++v) {
    groupFactors[v] = _mm_loadu_ps(factorsByFloat + kVectorFloats * v);
  }
  // Lane j keeps only the top three bytes of its own 32 bits (0xFFFFFF00 is -256).
  const __m128i masks[kVectorFloats] = {
      _mm_setr_epi32(-256, 0, 0, 0), _mm_setr_epi32(0, -256, 0, 0), _mm_setr_epi32(0, 0, -256, 0),
      _mm_setr_epi32(0, 0, 0, -256)};
  const std::int32_t grouped = x86_kernels::recordsInGroups(records, kGroupRecords);
  for (std::int32_t record = 0; record < grouped; record += kGroupRecords) {
    for (std::int32_t v = 0; v < kVectors; ++v) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + kVectorBytes * v));
      const __m128 samples = _mm_cvtepi32_ps(placeSamples(bytes, masks));
      _mm_storeu_ps(out + kVectorFloats * v, _mm_mul_ps(groupFactors[v], samples));
    }
    raw += kGroupRecords * zarn_head::kRecordBytes;
    out += kGroupFloats;
  }
  convertRecordsScalar(raw, records - grouped, factors, out);
}

}  // namespace zarn

#endif
