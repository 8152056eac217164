/*
 * Computes reference answers for the fuzz targets straight from file bytes, and builds the
 * recordings those targets can serve. expectedLayout comes first: samplesMatch takes its record
 * offset and count to walk the samples, and the same count given to expectedBlockSizes yields the
 * split into blocks. The recordings are generated from fixed seeds on first use and then shared;
 * nothing else here keeps state between calls.
 */
#include "oracle.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zarn::fuzzing {
namespace {

constexpr std::int32_t kBlock = 2000;

// Reads three bytes, low byte first, as a 24-bit two's complement number. Values from 0x800000 up
// have the sign bit set, so 2^24 is subtracted: FF FF FF gives 16777215 - 16777216 = -1. The
// caller guarantees that three bytes are there.
std::int32_t storedSample(const std::uint8_t* at) {
  const std::int32_t value = at[0] | at[1] << 8 | at[2] << 16;
  return value >= 0x800000 ? value - 0x1000000 : value;
}

// Assembles the bits by shifts, so the result does not depend on the machine's byte order. There
// is no bounds check: offset + 3 must lie inside the file.
float storedFloat(std::span<const std::uint8_t> file, std::size_t offset) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    bits |= std::uint32_t{file[offset + i]} << (8 * i);
  }
  return std::bit_cast<float>(bits);
}

// Only the channel count decides `imports`; odd floats or missing records still leave it true.
Recording recording(const fixture::SdFields& fields, std::int32_t records, std::uint32_t seed,
                    std::int32_t trailing = 0) {
  return {fixture::makeFile(fields, fixture::makeRecords(records, seed), trailing),
          fields.channelCount == fixture::kChannels};
}

// Cuts a valid one-record file down to `size` bytes; the result counts as refused whatever the
// size, so pass only sizes too short for a header.
Recording truncated(std::size_t size) {
  std::vector<std::uint8_t> bytes = fixture::makeFile({}, fixture::makeRecords(1, 7));
  bytes.resize(size);
  return {bytes, false};
}

std::vector<Recording> makeRecordings() {
  fixture::SdFields shifted;
  shifted.instrumentNumber = 150;
  fixture::SdFields defaulted;
  defaulted.instrumentNumber = -5;
  fixture::SdFields threeChannels;
  threeChannels.channelCount = 3;
  fixture::SdFields negativeChannels;
  negativeChannels.channelCount = -1;
  fixture::SdFields oddFloats;
  // NaN, infinity, negative zero, a subnormal and a value near the float limit: the cases where
  // arithmetic or a plain == would hide a changed bit pattern.
  oddFloats.scale = {__builtin_nanf(""), __builtin_inff(), -0.0f, 1e-45f, 3e38f};
  oddFloats.gain = {__builtin_nanf(""), -__builtin_inff(), 0.0f, 1e-45f, 3e38f};
  oddFloats.latitude = __builtin_nanf("");
  oddFloats.longitude = 3e38f;
  std::vector<Recording> all;
  all.push_back(recording({}, 0, 1));
  all.push_back(recording(shifted, 1, 2));
  // One record more than a block, so a block of 1 comes before one of 2000; the 14 extra bytes are
  // one short of another record and must not be counted.
  all.push_back(recording({}, 2001, 3, 14));
  all.push_back(recording(defaulted, 4001, 4));
  all.push_back(recording(threeChannels, 10, 5));
  all.push_back(recording(negativeChannels, 10, 6));
  all.push_back(truncated(1000));
  all.push_back(truncated(1023));
  all.push_back(recording(shifted, 0, 8));  // 1024 bytes with its records at 1025
  all.push_back(recording(oddFloats, 7, 9));
  return all;
}

}  // namespace

void require(bool holds, const char* finding) {
  // abort() does not return, so the finding is printed first.
  if (!holds) {
    std::fprintf(stderr, "finding: %s\n", finding);
    std::abort();
  }
}

const std::vector<Recording>& recordings() {
  static const std::vector<Recording> all = makeRecordings();
  return all;
}

ExpectedLayout expectedLayout(std::span<const std::uint8_t> file) {
  ExpectedLayout layout;
  if (file.size() < fixture::kHeaderBytes) {
    return layout;
  }
  layout.headerRead = true;
  layout.channelCount = static_cast<std::int8_t>(file[82]);
  const auto instrument = static_cast<std::int16_t>(file[60] | file[61] << 8);
  layout.dataOffset = fixture::dataOffsetOf(instrument);
  // Widened to 64 bits before the subtraction. Division by 15, five samples of three bytes, drops
  // a partial record: 44 bytes after the offset make 2 records.
  const auto size = static_cast<std::int64_t>(file.size());
  layout.records =
      size > layout.dataOffset ? static_cast<std::int32_t>((size - layout.dataOffset) / 15) : 0;
  return layout;
}

// For 4001 records this gives 1, 2000, 2000; for 4000 just two full blocks, without an empty one;
// for 0 an empty list.
std::vector<std::int32_t> expectedBlockSizes(std::int32_t records) {
  std::vector<std::int32_t> sizes;
  if (records % kBlock != 0) {
    sizes.push_back(records % kBlock);
  }
  for (std::int32_t i = 0; i < records / kBlock; ++i) {
    sizes.push_back(kBlock);
  }
  return sizes;
}

bool samplesMatch(std::span<const std::uint8_t> file, const ExpectedLayout& layout,
                  const std::vector<float>& delivered) {
  // Checked before the loop, which indexes `delivered` without further tests. `layout` must come
  // from the same file, since the record offsets are not checked against its size.
  if (delivered.size() != static_cast<std::size_t>(layout.records) * fixture::kChannels) {
    return false;
  }
  for (std::int32_t record = 0; record < layout.records; ++record) {
    const std::size_t at = static_cast<std::size_t>(layout.dataOffset) + 15 * std::size_t(record);
    for (int channel = 0; channel < fixture::kChannels; ++channel) {
      const float scale = storedFloat(file, 16 + 4 * static_cast<std::size_t>(channel));
      const float expected = fixture::expectedSample(storedSample(&file[at + 3 * channel]), scale);
      const float got = delivered[fixture::kChannels * std::size_t(record) + channel];
      // Comparing bits lets a NaN match the same NaN and tells -0.0 from 0.0, neither of which a
      // float comparison does.
      if (std::bit_cast<std::uint32_t>(expected) != std::bit_cast<std::uint32_t>(got)) {
        return false;
      }
    }
  }
  return true;
}

std::string expectedReplyMessage(const std::vector<std::uint8_t>& reply, bool hostWritesReply) {
  std::string text(128, ' ');
  if (hostWritesReply) {
    std::copy_n(reply.begin(), std::min<std::size_t>(reply.size(), 128), text.begin());
  }
  text.erase(text.find_last_not_of(' ') + 1);  // npos + 1 is 0: all blanks give ""
  // The cut at the NUL comes after the trimming, so blanks in front of a NUL stay: "AB \0"
  // followed by blanks gives "AB ". Without a NUL, find returns npos and the whole text is kept.
  return text.substr(0, text.find('\0'));
}

}  // namespace zarn::fuzzing
