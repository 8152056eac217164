#include "seed/float32_samples.h"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>

namespace zarn::sdtool {

// The swapped word is stored in the host's order, which must be little-endian.
static_assert(std::endian::native == std::endian::little);

// One loop over whole words, which the compiler turns into byte swaps: on the x86-64 baseline
// one swap and store a sample (its vectoriser has no byte shuffle there and splits the stores
// into single bytes, several times slower), with AVX2 32 bytes a shuffle. No call per sample.
__attribute__((target_clones("avx2", "default"))) void storeFloat32BigEndian(
    std::span<const std::int32_t> words, std::span<std::uint8_t> out) {
  assert(out.size() >= words.size() * 4);
  std::uint8_t* at = out.data();
  const std::int32_t* from = words.data();
  const std::size_t count = words.size();
  for (std::size_t i = 0; i < count; ++i) {
    const auto bits = static_cast<std::uint32_t>(from[i]);
    const std::uint32_t bigEndian =
        bits >> 24 | (bits >> 8 & 0xFF00u) | (bits << 8 & 0xFF0000u) | bits << 24;
    std::memcpy(at + 4 * i, &bigEndian, sizeof bigEndian);
  }
}

}  // namespace zarn::sdtool
