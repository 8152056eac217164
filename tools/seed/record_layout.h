// The layout every record of a stream shares: the fixed header and the blockettes 100, 1001
// and 1000, laid out once by libmseed, then the fields that change from record to record
// (sequence number, start, sample count) written in place through their offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/time.h"
#include "seed/mseed_codes.h"
#include "seed/mseed_records.h"

namespace zarn::sdtool {

struct RecordLayout {
  // The header and blockettes, up to where the samples begin.
  std::vector<std::uint8_t> header;
  // Where blockette 1001's microseconds lie.
  std::size_t microsecondsAt = 0;
  // How many samples (float32) or 64-byte frames (Steim-2) the data area holds.
  std::size_t dataRoom = 0;
};

// Sends libmseed's messages nowhere: the error a caller throws says what failed.
void quietLibmseed();

// The layout libmseed gives a stream's records, with the nominal rate of a stream too fast for
// factor and multiplier set to the fastest they write; throws ToolError naming `file` when
// libmseed cannot lay it out.
RecordLayout libmseedRecordLayout(const std::string& file, const StreamCodes& codes,
                                  float sampleRate, SampleEncoding encoding);

// Numbers the record as the one after `recordsBefore` records of its stream: 1 to 999999,
// then 1 again.
void writeSequenceNumber(std::span<std::uint8_t> record, std::int64_t recordsBefore);

void writeSampleCount(std::span<std::uint8_t> record, std::uint16_t samples);

// Sets the record's start, in BTIME and blockette 1001, to `time`, as libmseed writes it.
void writeRecordStart(std::span<std::uint8_t> record, std::size_t microsecondsAt, MicroTime time);

}  // namespace zarn::sdtool
