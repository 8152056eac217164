// Expected TimeSeriesHeader images, built byte by byte from the record's published layout
// and independent of the constants in src/, and a readable byte diff for failures.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zarn::test {

inline constexpr int kHeaderSize = 2048;
inline constexpr int kRecordSize = 54;

using HeaderImage = std::array<std::uint8_t, kHeaderSize>;

// The 54 bytes of a freshly initialised channel record (its channel number left zero).
extern const std::array<std::uint8_t, kRecordSize> kDefaultChannelRecord;

// Start of channel k's record in the header (k = 1..16).
constexpr int recordStart(int channel) {
  return 34 + 54 * channel;
}

// Little-endian writers over an image; `width` bytes of `bits` at `offset`.
void setLittleEndian(std::span<std::uint8_t> image, int offset, std::uint64_t bits, int width);
void setFloat32(std::span<std::uint8_t> image, int offset, float value);
void setFloat64(std::span<std::uint8_t> image, int offset, double value);
// `text` then blanks up to `width`.
void setText(std::span<std::uint8_t> image, int offset, int width, std::string_view text);

// Every byte of a header straight after its reset.
HeaderImage defaultHeaderImage();

// Empty when equal; otherwise one line per differing byte (the first 24) naming the field
// it belongs to, then the number of differing bytes.
std::string describeDifferences(std::span<const std::uint8_t> expected,
                                std::span<const std::uint8_t> actual);

// "channel 3 gain" or "sampleRate" for a header offset.
std::string headerFieldAt(int offset);

}  // namespace zarn::test
