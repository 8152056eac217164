// float32 samples as the records carry them: each sample's 32 bits big-endian.
#pragma once

#include <cstdint>
#include <span>

namespace zarn::sdtool {

// Writes the bits of `words` big-endian into the first 4 x words.size() bytes of `out`, which
// must hold them; the bits are carried unchanged (NaN payloads, -0.0 and denormals too).
void storeFloat32BigEndian(std::span<const std::int32_t> words, std::span<std::uint8_t> out);

}  // namespace zarn::sdtool
