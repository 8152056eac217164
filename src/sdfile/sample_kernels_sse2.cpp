#include "sdfile/sample_kernels.h"

#if defined(__i386__) || defined(__x86_64__)

#include <emmintrin.h>

#include <cstring>

#include "sdfile/sample_kernels_x86.h"

namespace zarn {
namespace {

constexpr std::int32_t kGroupRecords = 4;
constexpr std::int32_t kGroupBytes = kGroupRecords * zarn_head::kRecordBytes;
constexpr std::int32_t kGroupFloats = kGroupRecords * zarn_head::kChannels;
constexpr std::int32_t kVectorFloats = 4;
constexpr std::int32_t kVectorBytes = kVectorFloats * zarn_head::kSampleBytes;
// Each vector reads 16 bytes for its 12; the last of a group thus reads 4 past it.
constexpr std::int32_t kGroupReadBytes = 4 * kVectorBytes + 16;
static_assert(kGroupReadBytes - kGroupBytes <= x86_kernels::kMaxOverhangBytes);

struct GroupConstants {
  __m128 factors[5];  // the factor of each float of the group's five vectors
};

GroupConstants groupConstants(const float* factors) {
  float factorsByFloat[kGroupFloats];
  x86_kernels::repeatFactors(factors, factorsByFloat, kGroupFloats);
  GroupConstants constants;
  for (std::int32_t v = 0; v < 5; ++v) {
    constants.factors[v] = _mm_loadu_ps(factorsByFloat + kVectorFloats * v);
  }
  return constants;
}

// Lane j of the result: bytes 3j..3j+2 of `bytes` in its top three bytes, its low byte 0,
// which is the sample times 256. Lanes 0 and 2 start at bytes 0 and 6 of `halves` (bytes
// 0..7, then 6..13), lanes 1 and 3 at bytes 3 and 9, one byte later in `shifted`; each lane
// then moves up by a byte.
__attribute__((always_inline)) inline __m128i placeSamples(__m128i bytes) {
  const __m128i halves = _mm_unpacklo_epi64(bytes, _mm_srli_si128(bytes, 6));
  const __m128i shifted = _mm_slli_si128(halves, 1);
  const __m128 evenThenOdd =
      _mm_shuffle_ps(_mm_castsi128_ps(halves), _mm_castsi128_ps(shifted), _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i inOrder = _mm_shuffle_epi32(_mm_castps_si128(evenThenOdd), _MM_SHUFFLE(3, 1, 2, 0));
  return _mm_slli_epi32(inOrder, 8);
}

// Four samples: bytes raw[0..11] to floats out[0..3].
__attribute__((always_inline)) inline void convertVector(const std::uint8_t* raw, __m128 factors,
                                                         float* out) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw));
  const __m128 samples = _mm_cvtepi32_ps(placeSamples(bytes));
  _mm_storeu_ps(out, _mm_mul_ps(factors, samples));
}

// Four records; reads kGroupReadBytes bytes from raw.
__attribute__((always_inline)) inline void convertGroup(const std::uint8_t* raw,
                                                        const GroupConstants& constants,
                                                        float* out) {
  convertVector(raw, constants.factors[0], out);
  convertVector(raw + kVectorBytes, constants.factors[1], out + kVectorFloats);
  convertVector(raw + 2 * kVectorBytes, constants.factors[2], out + 2 * kVectorFloats);
  convertVector(raw + 3 * kVectorBytes, constants.factors[3], out + 3 * kVectorFloats);
  convertVector(raw + 4 * kVectorBytes, constants.factors[4], out + 4 * kVectorFloats);
}

// The last 1..4 records, through a zero-padded copy, so that no load leaves the block.
void convertTail(const std::uint8_t* raw, std::int32_t records, const GroupConstants& constants,
                 float* out) {
  std::uint8_t bytes[kGroupReadBytes] = {};
  float floats[kGroupFloats];
  std::memcpy(bytes, raw, static_cast<std::size_t>(records) * zarn_head::kRecordBytes);
  convertGroup(bytes, constants, floats);
  std::memcpy(out, floats,
              static_cast<std::size_t>(records) * zarn_head::kChannels * sizeof(float));
}

}  // namespace

void convertRecordsSse2(const std::uint8_t* raw, std::int32_t records, const float* factors,
                        float* out) {
  if (records <= 0) {
    return;
  }
  const GroupConstants constants = groupConstants(factors);
  const std::int32_t grouped = x86_kernels::recordsInGroups(records, kGroupRecords);
  for (std::int32_t record = 0; record < grouped; record += kGroupRecords) {
    convertGroup(raw, constants, out);
    raw += kGroupBytes;
    out += kGroupFloats;
  }
  convertTail(raw, records - grouped, constants, out);
}

}  // namespace zarn

#endif
