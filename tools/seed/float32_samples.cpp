#include "seed/float32_samples.h"

#include <cassert>
#include <cstddef>

namespace zarn::sdtool {

// A plain loop of shifts the vectoriser turns into byte shuffles: no call per sample.
void storeFloat32BigEndian(std::span<const std::int32_t> words, std::span<std::uint8_t> out) {
  assert(out.size() >= words.size() * 4);
  std::uint8_t* at = out.data();
  const std::int32_t* from = words.data();
  const std::size_t count = words.size();
  for (std::size_t i = 0; i < count; ++i) {
    const auto bits = static_cast<std::uint32_t>(from[i]);
    at[4 * i] = static_cast<std::uint8_t>(bits >> 24);
    at[4 * i + 1] = static_cast<std::uint8_t>(bits >> 16);
    at[4 * i + 2] = static_cast<std::uint8_t>(bits >> 8);
    at[4 * i + 3] = static_cast<std::uint8_t>(bits);
  }
}

}  // namespace zarn::sdtool
