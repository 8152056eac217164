#include "sdfile/sample_kernels.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

#include "sdfile/sample_kernels_x86.h"

namespace zarn {
namespace {

constexpr std::int32_t kGroupRecords = 8;
constexpr std::int32_t kGroupBytes = kGroupRecords * zarn_head::kRecordBytes;
constexpr std::int32_t kGroupFloats = kGroupRecords * zarn_head::kChannels;
constexpr std::int32_t kVectorFloats = 8;
constexpr std::int32_t kVectorBytes = kVectorFloats * zarn_head::kSampleBytes;
// Each vector reads 16 bytes at its start and 16 at its fifth sample (the byte shuffle works
// within each 128-bit half), 28 for its 24; the last of a group thus reads 4 past it.
constexpr std::int32_t kGroupReadBytes = 4 * kVectorBytes + 28;
static_assert(kGroupReadBytes - kGroupBytes <= x86_kernels::kMaxOverhangBytes);

struct GroupConstants {
  __m256 factors[5];  // the factor of each float of the group's five vectors
  __m256i shuffle;
};

// In each half, lane j takes bytes 3j..3j+2 into its top three bytes and a zero into its
// lowest: the sample times 256.
__attribute__((target("avx2"))) GroupConstants groupConstants(const float* factors) {
  float factorsByFloat[kGroupFloats];
  x86_kernels::repeatFactors(factors, factorsByFloat, kGroupFloats);
  GroupConstants constants;
  for (std::int32_t v = 0; v < 5; ++v) {
    constants.factors[v] = _mm256_loadu_ps(factorsByFloat + kVectorFloats * v);
  }
  constants.shuffle =
      _mm256_setr_epi8(-128, 0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11,  //
                       -128, 0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11);
  return constants;
}

// Eight samples: bytes raw[0..23] to floats out[0..7].
__attribute__((target("avx2"), always_inline)) inline void convertVector(const std::uint8_t* raw,
                                                                         __m256 factors,
                                                                         __m256i shuffle,
                                                                         float* out) {
  const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(raw + 12),
                                            reinterpret_cast<const __m128i*>(raw));
  const __m256 samples = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(bytes, shuffle));
  _mm256_storeu_ps(out, _mm256_mul_ps(factors, samples));
}

// Eight records; reads kGroupReadBytes bytes from raw.
__attribute__((target("avx2"), always_inline)) inline void convertGroup(
    const std::uint8_t* raw, const GroupConstants& constants, float* out) {
  convertVector(raw, constants.factors[0], constants.shuffle, out);
  convertVector(raw + kVectorBytes, constants.factors[1], constants.shuffle, out + kVectorFloats);
  convertVector(raw + 2 * kVectorBytes, constants.factors[2], constants.shuffle,
                out + 2 * kVectorFloats);
  convertVector(raw + 3 * kVectorBytes, constants.factors[3], constants.shuffle,
                out + 3 * kVectorFloats);
  convertVector(raw + 4 * kVectorBytes, constants.factors[4], constants.shuffle,
                out + 4 * kVectorFloats);
}

// The last 1..8 records, through a zero-padded copy, so that no load leaves the block.
__attribute__((target("avx2"))) void convertTail(const std::uint8_t* raw, std::int32_t records,
                                                 const GroupConstants& constants, float* out) {
  std::uint8_t bytes[kGroupReadBytes] = {};
  float floats[kGroupFloats];
  std::memcpy(bytes, raw, static_cast<std::size_t>(records) * zarn_head::kRecordBytes);
  convertGroup(bytes, constants, floats);
  std::memcpy(out, floats,
              static_cast<std::size_t>(records) * zarn_head::kChannels * sizeof(float));
}

}  // namespace

__attribute__((target("avx2"))) void convertRecordsAvx2(const std::uint8_t* raw,
                                                        std::int32_t records, const float* factors,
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
