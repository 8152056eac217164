// libmseed's Steim-2 records as the yardstick of ours: counts packed into records by msr_pack,
// our encoders run over the same counts record by record, and records decoded by msr_unpack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "steim2_frames.h"

namespace zarn::steim::testing {

struct LibmseedRecord {
  std::vector<std::uint8_t> bytes;
  std::size_t dataOffset = 0;  // where the frames begin
  std::size_t samples = 0;
};

// Every record msr_pack makes of the counts (big-endian Steim-2, flushed to the last
// sample); nothing when it refuses them.
std::optional<std::vector<LibmseedRecord>> libmseedRecords(std::span<const std::int32_t> counts,
                                                           int recordLength);

// How many frames the data area of msr_pack's records of that length holds; 0 if it packs none.
std::size_t libmseedFrameRoom(int recordLength);

// The samples libmseed decodes from a record; nothing when it cannot.
std::optional<std::vector<std::int32_t>> libmseedDecoded(std::span<const std::uint8_t> record);

using Steim2Encoder = Steim2Packing (*)(std::span<const std::int32_t>, std::int32_t,
                                        std::span<std::uint8_t>);

struct NamedEncoder {
  std::string name;
  Steim2Encoder encode;
};

// The scalar encoder, the fast one as the program chooses its kernel, and the fast one with
// each kernel; where AVX2 does not run, its entry repeats the baseline.
const std::vector<NamedEncoder>& encodersUnderTest();

// Runs `encode` over the counts record by record, in the room each of libmseed's records gives
// its frames, from where the one before ended, and compares: empty when every record's frames
// and sample count are the same and libmseed decodes our frames, put in its record, back into
// exactly the counts; else what differs first.
std::string differenceFromLibmseed(std::span<const std::int32_t> counts,
                                   const std::vector<LibmseedRecord>& records,
                                   Steim2Encoder encode);

// Runs `encode` record after record over the counts in records of `frames` frames, each from
// where the one before ended, and gives the index of the count it refuses, if it refuses one.
std::optional<std::size_t> refusedCount(std::span<const std::int32_t> counts, std::size_t frames,
                                        Steim2Encoder encode);

}  // namespace zarn::steim::testing
