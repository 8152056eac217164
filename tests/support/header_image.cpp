/*
 * Builds expected header bytes and turns byte offsets back into field names for failure reports.
 * One table covers the header outside the channel array, the other a single channel record, which
 * repeats 16 times over bytes 88 to 951. describeDifferences gets its names from headerFieldAt,
 * which picks the table and leaves the search to locate. The setters do not check bounds, so
 * offset plus width must lie within the image.
 */
#include "header_image.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <iterator>

namespace zarn::test {
namespace {

// A run of `width` bytes from `first`, which counts from the start of the header or of a channel
// record, depending on the table.
struct Field {
  int first;
  int width;
  const char* name;
};

// Header fields outside the channel array, in byte order.
constexpr Field kHeaderFields[] = {
    {0, 8, "tag"},
    {8, 2, "channelCount"},
    {10, 2, "hostShort10"},
    {12, 4, "hostInt12"},
    {16, 8, "sampleRate"},
    {24, 4, "startTime"},
    {28, 4, "hostInt28"},
    {32, 8, "gap"},
    {40, 8, "sampleCount"},
    {48, 10, "gap"},
    {58, 2, "hostShort58"},
    {60, 2, "hostShort60"},
    {62, 16, "instrumentId"},
    {78, 10, "gap"},
    {952, 4, "hostInt952"},
    {956, 8, "latitude"},
    {964, 8, "longitude"},
    {972, 4, "elevation"},
    {976, 4, "hostInt976"},
    {980, 4, "hostFloat980"},
    {984, 998, "gap"},
    {1982, 64, "comment"},
    {2046, 2, "trailer"},
};

// Fields of one channel record, offsets within the record.
constexpr Field kRecordFields[] = {
    {0, 2, "active"},         {2, 2, "kind"},   {4, 2, "component"}, {6, 4, "hostFloat6"},
    {10, 4, "channelNumber"}, {14, 16, "name"}, {30, 4, "gain"},     {34, 4, "gap"},
    {38, 4, "hostFloat38"},   {42, 12, "gap"},
};

// `base` moves a table's relative offsets to where the record lies. Header offset 227 in channel
// 3, whose record starts at 196, is 31 bytes in and gives "gain +1".
std::string locate(const Field* fields, std::size_t count, int offset, int base) {
  for (std::size_t i = 0; i < count; ++i) {
    const int first = base + fields[i].first;
    if (offset >= first && offset < first + fields[i].width) {
      return std::string(fields[i].name) + " +" + std::to_string(offset - first);
    }
  }
  // Neither table leaves a hole between its entries, so this is reached only for an offset outside
  // the header.
  return "?";
}

}  // namespace

const std::array<std::uint8_t, kRecordSize> kDefaultChannelRecord = {
    0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0xC8, 0x42, 0x00, 0x00, 0x00, 0x00,
    0x55, 0x4E, 0x4B, 0x4E, 0x4F, 0x57, 0x4E, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x01, 0x00, 0x01, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

void setLittleEndian(std::span<std::uint8_t> image, int offset, std::uint64_t bits, int width) {
  for (int i = 0; i < width; ++i) {
    // Shifting makes the result independent of the machine's byte order: 0x0102 in width 2 is
    // written as 02, 01. Higher bits are dropped, and width must not exceed 8, the bytes in
    // `bits`.
    image[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}

void setFloat32(std::span<std::uint8_t> image, int offset, float value) {
  setLittleEndian(image, offset, std::bit_cast<std::uint32_t>(value), 4);
}

void setFloat64(std::span<std::uint8_t> image, int offset, double value) {
  setLittleEndian(image, offset, std::bit_cast<std::uint64_t>(value), 8);
}

void setText(std::span<std::uint8_t> image, int offset, int width, std::string_view text) {
  // Text longer than `width` is cut, and no NUL is added.
  for (int i = 0; i < width; ++i) {
    image[offset + i] =
        i < static_cast<int>(text.size()) ? static_cast<std::uint8_t>(text[i]) : 0x20;
  }
}

HeaderImage defaultHeaderImage() {
  // Starts all zero, so whatever is not set below is expected to be zero.
  HeaderImage image{};
  const std::uint8_t tag[] = {0x3C, 0x41, 0x54, 0x54, 0x58, 0x48, 0x44, 0x3E};
  std::copy(std::begin(tag), std::end(tag), image.begin());
  image[10] = 0x20;  // hostShort10 = 32
  const std::uint8_t sampleRate[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F};
  std::copy(std::begin(sampleRate), std::end(sampleRate), image.begin() + 16);
  setText(image, 62, 16, "UNKNOWN");
  for (int channel = 1; channel <= 16; ++channel) {
    const int start = recordStart(channel);
    std::copy(kDefaultChannelRecord.begin(), kDefaultChannelRecord.end(), image.begin() + start);
    // Must follow the copy, which would put zeros back over the number. The number is stored as
    // text: channel 12 becomes "12" and two blanks.
    setText(image, start + 10, 4, std::to_string(channel));
  }
  const std::uint8_t hostFloat980[] = {0x00, 0x00, 0x80, 0x3F};
  std::copy(std::begin(hostFloat980), std::end(hostFloat980), image.begin() + 980);
  image[2046] = 0x24;
  image[2047] = 0x24;
  return image;
}

std::string headerFieldAt(int offset) {
  if (offset >= 88 && offset < 952) {
    // Offset 249 gives 161 / 54 + 1 = 3, the last byte of channel 3, and 250 gives 162 / 54 + 1 =
    // 4, the first of channel 4.
    const int channel = (offset - 88) / kRecordSize + 1;
    return "channel " + std::to_string(channel) + " " +
           locate(kRecordFields, std::size(kRecordFields), offset, recordStart(channel));
  }
  return locate(kHeaderFields, std::size(kHeaderFields), offset, 0);
}

std::string describeDifferences(std::span<const std::uint8_t> expected,
                                std::span<const std::uint8_t> actual) {
  // Checked first because the loop below indexes both spans by the expected size.
  if (expected.size() != actual.size()) {
    return "sizes differ: " + std::to_string(expected.size()) + " expected, " +
           std::to_string(actual.size()) + " actual";
  }
  // Field names make sense only for a whole header, so spans of another size get plain byte lines.
  const bool isHeader = expected.size() == kHeaderSize;
  std::string report;
  int differing = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == actual[i]) {
      continue;
    }
    // Counting goes on after the lines stop: 30 differing bytes give 24 lines and a total of 30.
    if (++differing <= 24) {
      char line[96];
      std::snprintf(line, sizeof line, "byte %4zu: expected %02X, actual %02X", i,
                    unsigned{expected[i]}, unsigned{actual[i]});
      report += line;
      if (isHeader) {
        report += "  (" + headerFieldAt(static_cast<int>(i)) + ")";
      }
      report += '\n';
    }
  }
  if (differing > 0) {
    report += std::to_string(differing) + " byte(s) differ\n";
  }
  return report;
}

}  // namespace zarn::test
