#include "bytes/codec.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zarn {
namespace {

bool fits(std::size_t bufferSize, std::int32_t offset, std::int64_t width) {
  return offset >= 0 && width >= 0 && static_cast<std::uint64_t>(offset) + width <= bufferSize;
}

// Little-endian whatever the machine: byte i holds bits 8i .. 8i + 7.
void storeLittleEndian(ByteSpan buffer, std::int32_t offset, std::uint64_t bits, int width) {
  if (!fits(buffer.size(), offset, width)) {
    return;
  }
  for (int i = 0; i < width; ++i) {
    buffer[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}

std::uint64_t loadLittleEndian(ConstByteSpan buffer, std::int32_t offset, int width) {
  if (!fits(buffer.size(), offset, width)) {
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
  const std::size_t copied = source.size() < static_cast<std::size_t>(length)
                                 ? source.size()
                                 : static_cast<std::size_t>(length);
  // copy_n rather than memcpy: an empty source may have no storage at all (a null data()).
  const auto field = buffer.begin() + offset;
  std::copy_n(source.begin(), copied, field);
  std::fill(field + static_cast<std::ptrdiff_t>(copied), field + length, std::uint8_t{' '});
}

void putBytes(ByteSpan buffer, std::int32_t offset, std::int32_t length, ConstByteSpan source) {
  if (length <= 0 || source.size() < static_cast<std::size_t>(length) ||
      !fits(buffer.size(), offset, length)) {
    return;
  }
  std::memcpy(buffer.data() + offset, source.data(), length);
}

std::int16_t getInt16(ConstByteSpan buffer, std::int32_t offset) {
  return static_cast<std::int16_t>(loadLittleEndian(buffer, offset, 2));
}

std::int32_t getInt32(ConstByteSpan buffer, std::int32_t offset) {
  return static_cast<std::int32_t>(loadLittleEndian(buffer, offset, 4));
}

IntText intToText(std::int32_t value) {
  IntText text;
  text.fill(' ');
  // Work on the magnitude in 64 bits so that -2147483648 needs no special case.
  std::int64_t magnitude = value < 0 ? -std::int64_t{value} : std::int64_t{value};
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t position = 0;
  if (value < 0) {
    text[position++] = '-';
  }
  while (count > 0) {
    text[position++] = digits[--count];
  }
  return text;
}

std::string_view trimmedIntText(const IntText& text) {
  std::size_t length = text.size();
  while (length > 0 && text[length - 1] == ' ') {
    --length;
  }
  return {text.data(), length};
}

}  // namespace zarn
