// Fuzz target: our Steim-2 encoders, the scalar one and the fast one with each kernel, against
// libmseed's. Counts libmseed packs must come out of ours in the same bytes and record sizes
// and decode back exactly; counts it refuses, ours must refuse too, all at the same count.
//
// Input: one byte choosing the record length (128 to 4096 bytes), one choosing how the rest
// become counts: 0 takes them as little-endian int32; otherwise the rest are little-endian
// int16 steps, shifted left by the byte's value modulo 24 and summed with wrap, so that
// differences of every width come in runs.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libmseed_steim2.h"
#include "steim2_frames.h"

namespace {

using namespace zarn::steim;
using namespace zarn::steim::testing;

constexpr int kRecordLengths[] = {128, 256, 512, 1024, 2048, 4096};

std::vector<std::int32_t> countsOf(const std::uint8_t* data, std::size_t size, unsigned mode) {
  std::vector<std::int32_t> counts;
  if (mode == 0) {
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
      counts.push_back(static_cast<std::int32_t>(
          std::uint32_t{data[i]} | std::uint32_t{data[i + 1]} << 8 |
          std::uint32_t{data[i + 2]} << 16 | std::uint32_t{data[i + 3]} << 24));
    }
    return counts;
  }
  const unsigned shift = mode % 24;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i + 2 <= size; i += 2) {
    const auto step = static_cast<std::int16_t>(data[i] | data[i + 1] << 8);
    // The step's bits shifted as unsigned: a left shift of a negative number is not defined.
    value += static_cast<std::uint32_t>(static_cast<std::int32_t>(step)) << shift;
    counts.push_back(static_cast<std::int32_t>(value));
  }
  return counts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const int recordLength = kRecordLengths[data[0] % std::size(kRecordLengths)];
  const std::vector<std::int32_t> counts = countsOf(data + 2, size - 2, data[1]);
  if (counts.empty()) {
    return 0;
  }
  const auto records = libmseedRecords(counts, recordLength);
  if (records) {
    for (const NamedEncoder& encoder : encodersUnderTest()) {
      if (!differenceFromLibmseed(counts, *records, encoder.encode).empty()) {
        std::abort();
      }
    }
    return 0;
  }
  const std::size_t frames = libmseedFrameRoom(recordLength);
  const auto scalar = refusedCount(counts, frames, packSteim2Scalar);
  if (!scalar) {
    std::abort();
  }
  for (const NamedEncoder& encoder : encodersUnderTest()) {
    if (refusedCount(counts, frames, encoder.encode) != scalar) {
      std::abort();
    }
  }
  return 0;
}
