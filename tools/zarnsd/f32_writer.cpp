// Raw float32: the host's blocks back to back, five little-endian floats a sample time.
#include <bit>
#include <vector>

#include "export.h"

namespace zarn::sdtool {

void writeFloat32(const RecordingFacts& facts, OutputFile& out) {
  std::vector<std::uint8_t> bytes;
  streamWithProgress(facts, [&](const SampleBlock& block) {
    bytes.clear();
    for (float value : block.values) {
      const auto bits = std::bit_cast<std::uint32_t>(value);
      for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
      }
    }
    out.write(bytes);
  });
}

}  // namespace zarn::sdtool
