// Raw float32: the host's blocks back to back, five little-endian floats a sample time.
#include <bit>
#include <vector>

#include "zarnsd/export/export.h"

namespace zarn::sdtool {

void writeFloat32(const RecordingFacts& facts, OutputFile& out) {
  std::vector<std::uint8_t> swapped;
  streamWithProgress(facts, [&](const SampleBlock& block) {
    if constexpr (std::endian::native == std::endian::little) {
      // The floats' own bytes are the file's bytes.
      out.write(std::span<const std::uint8_t>{
          reinterpret_cast<const std::uint8_t*>(block.values.data()), block.values.size_bytes()});
    } else {
      swapped.resize(block.values.size_bytes());
      for (std::size_t i = 0; i < block.values.size(); ++i) {
        const auto bits = std::bit_cast<std::uint32_t>(block.values[i]);
        for (int b = 0; b < 4; ++b) {
          swapped[4 * i + b] = static_cast<std::uint8_t>(bits >> (8 * b));
        }
      }
      out.write(swapped);
    }
  });
}

}  // namespace zarn::sdtool
