// Writes, for every packing case whose differences do not wrap, the counts and the frames of
// our fast encoder in the room of libmseed's 4096-byte records, for a reader that decodes
// Steim-2 on its own (independent_steim2_check.py):
//   <directory>/<case>.counts  the counts, little-endian int32
//   <directory>/<case>.frames  per record: its sample count and its frame bytes' length as
//                              little-endian uint32, then the frames
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "libmseed_steim2.h"
#include "steim2_cases.h"
#include "steim2_frames.h"

namespace {

using namespace zarn::steim;
using namespace zarn::steim::testing;

constexpr int kRecordLength = 4096;

void appendWord(std::vector<char>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<char>(value >> (8 * i)));
  }
}

bool writeFile(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  const std::string directory = argv[1];
  const std::size_t frames = libmseedFrameRoom(kRecordLength);
  std::vector<std::uint8_t> room(frames * kFrameBytes);
  for (const PackingCase& packingCase : packingCases()) {
    if (packingCase.wrapsAround) {
      continue;
    }
    const std::vector<std::int32_t> counts = packingCase.counts(frames);
    std::vector<char> countBytes;
    std::vector<char> frameBytes;
    std::size_t taken = 0;
    while (taken < counts.size()) {
      const std::int32_t previous = taken == 0 ? counts[0] : counts[taken - 1];
      const Steim2Packing packing = packSteim2(std::span(counts).subspan(taken), previous, room);
      if (packing.status != Steim2Status::packed) {
        std::fprintf(stderr, "%s: refused at count %zu\n", packingCase.name.c_str(), taken);
        return 1;
      }
      appendWord(frameBytes, static_cast<std::uint32_t>(packing.samples));
      appendWord(frameBytes, static_cast<std::uint32_t>(room.size()));
      frameBytes.insert(frameBytes.end(), room.begin(), room.end());
      taken += packing.samples;
    }
    for (const std::int32_t count : counts) {
      appendWord(countBytes, static_cast<std::uint32_t>(count));
    }
    if (!writeFile(directory + "/" + packingCase.name + ".counts", countBytes) ||
        !writeFile(directory + "/" + packingCase.name + ".frames", frameBytes)) {
      std::fprintf(stderr, "%s: cannot write into %s\n", packingCase.name.c_str(),
                   directory.c_str());
      return 1;
    }
  }
  return 0;
}
