// What the fuzz targets hold the plug-in to, computed from the file bytes on their own
// rather than through the plug-in's code.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sd_fixture.h"

namespace zarn::fuzzing {

// Stops the run with the finding's description; libFuzzer then saves the input.
void require(bool holds, const char* finding);

// A recording the batch target serves, with what the host must receive for it.
struct Recording {
  std::vector<std::uint8_t> bytes;
  bool imports = false;  // passes the header checks
};
const std::vector<Recording>& recordings();

// The SD layout, from the bytes: whether the header is accepted, where the records start and
// how many whole records there are.
struct ExpectedLayout {
  bool headerRead = false;
  std::int8_t channelCount = 0;
  std::int32_t dataOffset = 0;
  std::int32_t records = 0;
};
ExpectedLayout expectedLayout(std::span<const std::uint8_t> file);

// The block sizes the host must see for `records` records: the short block first.
std::vector<std::int32_t> expectedBlockSizes(std::int32_t records);

// True when every delivered float is, bit for bit, the fixture's expected sample of the
// matching stored record.
bool samplesMatch(std::span<const std::uint8_t> file, const ExpectedLayout& layout,
                  const std::vector<float>& delivered);

// The message the callback must see for an accepted file, from the reply text the host left.
std::string expectedReplyMessage(const std::vector<std::uint8_t>& reply, bool hostWritesReply);

}  // namespace zarn::fuzzing
