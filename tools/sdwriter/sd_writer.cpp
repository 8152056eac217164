/*
 * Builds a recording in memory and hands it back as bytes; nothing here opens a file. makeFile
 * lays down the block from makeHeader, asks dataOffsetOf whether one more byte must precede the
 * samples, then packs each record with appendRecord. Multi-byte numbers are stored least
 * significant byte first. No state outlives a call, so equal arguments give equal bytes from the
 * same standard library.
 */
#include "sd_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>

namespace zarn::sdwriter {
namespace {

// Shifting instead of copying memory makes the byte order independent of the host: 0x01020304 is
// stored as 04 03 02 01.
void put32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void putFloat(std::array<std::uint8_t, kHeaderBytes>& h, int offset, float value) {
  put32(&h[offset], std::bit_cast<std::uint32_t>(value));
}
void putText(std::array<std::uint8_t, kHeaderBytes>& h, int offset, int width,
             const std::string& text, bool terminate) {
  const int n = std::min<int>(width, static_cast<int>(text.size()));
  // The whole field is cleared first, so no filler shows behind a short text. A text that fills
  // the width has no zero after it.
  std::fill_n(&h[offset], width, std::uint8_t{0});
  std::memcpy(&h[offset], text.data(), n);
  if (terminate && n < width)
    h[offset + n] = 0;
}

}  // namespace

std::array<std::uint8_t, kHeaderBytes> makeHeader(const SdFields& f) {
  std::array<std::uint8_t, kHeaderBytes> h{};
  std::mt19937 filler(f.fillerSeed);
  // Filler has to come before the fields, which overwrite it; run later, this loop would wipe
  // them.
  for (auto& b : h)
    b = static_cast<std::uint8_t>(filler());
  putFloat(h, 8, f.sampleRate);
  put32(&h[12], static_cast<std::uint32_t>(f.startTime));
  for (int ch = 0; ch < kChannels; ++ch) {
    putFloat(h, 16 + 4 * ch, f.scale[ch]);
    putText(h, 104 + 6 * ch, 6, f.names[ch], false);
    putFloat(h, 300 + 4 * ch, f.float38[ch]);
    putFloat(h, 320 + 4 * ch, f.gain[ch]);
  }
  h[60] = static_cast<std::uint8_t>(f.instrumentNumber);
  h[61] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(f.instrumentNumber) >> 8);
  h[82] = static_cast<std::uint8_t>(f.channelCount);
  putFloat(h, 232, f.channel4Float6);
  putFloat(h, 236, f.channel5Float6);
  putFloat(h, 344, f.latitude);
  putFloat(h, 348, f.longitude);
  putFloat(h, 352, f.elevation);
  putText(h, 648, 376, f.comment, true);
  return h;
}

std::int32_t dataOffsetOf(std::int16_t instrumentNumber) {
  // Widened to 32 bits, then cut down to its leading digit: 1234 goes 123, 12, 1 and gives 1025,
  // while 201 ends at 2 and gives 1024.
  std::int32_t n = instrumentNumber <= 0 ? 100 : instrumentNumber;
  while (n >= 10)
    n /= 10;
  return n == 1 ? 1025 : 1024;
}

std::vector<Record> makeRecords(std::int32_t count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::int32_t> any(-(1 << 23), (1 << 23) - 1);
  std::vector<Record> records(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    for (int ch = 0; ch < kChannels; ++ch) {
      // Every 97th sample is an extreme so that short fixtures still reach them.
      const std::uint32_t pick = rng() % 97;
      // The pick is random, so the two extremes and zero each turn up about once in 97 samples, at
      // no fixed spacing.
      records[i][ch] = pick == 0   ? -(1 << 23)
                       : pick == 1 ? (1 << 23) - 1
                       : pick == 2 ? 0
                                   : any(rng);
    }
  }
  return records;
}

void appendRecord(std::vector<std::uint8_t>& out, const Record& record) {
  for (std::int32_t sample : record) {
    // Only the low 24 bits are written, so a sample outside the signed 24-bit range would lose its
    // top bits. For example, -2 becomes FE FF FF.
    const auto bits = static_cast<std::uint32_t>(sample);
    out.push_back(static_cast<std::uint8_t>(bits));
    out.push_back(static_cast<std::uint8_t>(bits >> 8));
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
  }
}

std::vector<std::uint8_t> makeFile(const SdFields& fields, const std::vector<Record>& records,
                                   std::int32_t trailingBytes) {
  const auto header = makeHeader(fields);
  std::vector<std::uint8_t> out(header.begin(), header.end());
  if (dataOffsetOf(fields.instrumentNumber) == 1025)
    out.push_back(0xA5);
  out.reserve(out.size() + records.size() * kRecordBytes + trailingBytes);
  for (const auto& r : records)
    appendRecord(out, r);
  // Fewer than kRecordBytes of these leave a partial record; 15 or more would amount to a whole
  // one.
  for (std::int32_t i = 0; i < trailingBytes; ++i)
    out.push_back(static_cast<std::uint8_t>(0x5A + i));
  return out;
}

}  // namespace zarn::sdwriter
