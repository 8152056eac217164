/*
 * Implements the runtime-offset stores and loads on top of one byte loop each. A value is first
 * turned into its unsigned bit pattern, then the range is checked as a whole, and only then are
 * bytes moved, so a refused store never leaves a partly written field. Refusals are silent: a
 * caller that must know has to check the range itself.
 */
#include "bytes/codec.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zarn {

// No bounds check here; callers have already proved the field. `width` must not exceed 8, as a
// shift by 64 is undefined. 0x0102 in two bytes is stored as 02 01.
void codec_detail::storeLittleEndian(std::uint8_t* field, std::uint64_t bits, int width) {
  for (int i = 0; i < width; ++i) {
    field[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}

namespace {

// The sum is taken in 64 bits, so an offset near the int32 maximum cannot wrap round. A size of 10
// admits offset 8 with width 2 but not offset 9.
bool fits(std::size_t bufferSize, std::int32_t offset, std::int64_t width) {
  return offset >= 0 && width >= 0 && static_cast<std::uint64_t>(offset) + width <= bufferSize;
}

void storeLittleEndian(ByteSpan buffer, std::int32_t offset, std::uint64_t bits, int width) {
  if (fits(buffer.size(), offset, width)) {
    codec_detail::storeLittleEndian(buffer.data() + offset, bits, width);
  }
}

std::uint64_t loadLittleEndian(ConstByteSpan buffer, std::int32_t offset, int width) {
  if (!fits(buffer.size(), offset, width)) {
    // A caller cannot tell this 0 from a stored zero.
    return 0;
  }
  std::uint64_t bits = 0;
  for (int i = 0; i < width; ++i) {
    bits |= std::uint64_t{buffer[offset + i]} << (8 * i);
  }
  return bits;
}

}  // namespace

void putInt16(ByteSpan buffer, std::int32_t offset, std::int16_t value) {
  storeLittleEndian(buffer, offset, static_cast<std::uint16_t>(value), 2);
}

void putInt32(ByteSpan buffer, std::int32_t offset, std::int32_t value) {
  storeLittleEndian(buffer, offset, static_cast<std::uint32_t>(value), 4);
}

void putInt64(ByteSpan buffer, std::int32_t offset, std::int64_t value) {
  storeLittleEndian(buffer, offset, static_cast<std::uint64_t>(value), 8);
}

void putFloat32(ByteSpan buffer, std::int32_t offset, float value) {
  storeLittleEndian(buffer, offset, std::bit_cast<std::uint32_t>(value), 4);
}

void putFloat64(ByteSpan buffer, std::int32_t offset, double value) {
  storeLittleEndian(buffer, offset, std::bit_cast<std::uint64_t>(value), 8);
}

void putText(ByteSpan buffer, std::int32_t offset, std::int32_t length, std::string_view source) {
  if (length <= 0 || !fits(buffer.size(), offset, length)) {
    return;
  }
  fillFixedText(buffer.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)),
                source);
}

void putBytes(ByteSpan buffer, std::int32_t offset, std::int32_t length, ConstByteSpan source) {
  // The sign is tested before the cast, which would turn a negative length into a huge one.
  if (length <= 0 || source.size() < static_cast<std::size_t>(length) ||
      !fits(buffer.size(), offset, length)) {
    return;
  }
  std::memcpy(buffer.data() + offset, source.data(), length);
}

std::int16_t getInt16(ConstByteSpan buffer, std::int32_t offset) {
  // Narrowing to the signed type restores the sign: 0xFFFE becomes -2.
  return static_cast<std::int16_t>(loadLittleEndian(buffer, offset, 2));
}

std::int32_t getInt32(ConstByteSpan buffer, std::int32_t offset) {
  return static_cast<std::int32_t>(loadLittleEndian(buffer, offset, 4));
}

}  // namespace zarn
