// Byte-field codec: fixed-width little-endian values at byte offsets of a buffer.
//
// Every store writes exactly the bytes offset .. offset + width - 1. A store that would reach
// outside the buffer is a caller error; it writes nothing, so the buffer stays unchanged.
// Reads outside the buffer return 0.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zarn {

using ByteSpan = std::span<std::uint8_t>;
using ConstByteSpan = std::span<const std::uint8_t>;

void putInt16(ByteSpan buffer, std::int32_t offset, std::int16_t value);
void putInt32(ByteSpan buffer, std::int32_t offset, std::int32_t value);
void putInt64(ByteSpan buffer, std::int32_t offset, std::int64_t value);
void putFloat32(ByteSpan buffer, std::int32_t offset, float value);
void putFloat64(ByteSpan buffer, std::int32_t offset, double value);

// Fits `source` to exactly `length` characters: cut when longer, blank padded when shorter.
// The source is taken whole, its own trailing blanks and zero bytes included.
void putText(ByteSpan buffer, std::int32_t offset, std::int32_t length, std::string_view source);

// Copies the first `length` bytes of `source` unchanged; writes nothing when the source is
// shorter than `length`.
void putBytes(ByteSpan buffer, std::int32_t offset, std::int32_t length, ConstByteSpan source);

std::int16_t getInt16(ConstByteSpan buffer, std::int32_t offset);
std::int32_t getInt32(ConstByteSpan buffer, std::int32_t offset);

// Decimal text of a value, left-adjusted and blank padded to 12 characters. The longest
// value, -2147483648, takes 11, so there is always at least one trailing blank.
using IntText = std::array<char, 12>;
IntText intToText(std::int32_t value);

// The characters of an IntText without its trailing blanks.
std::string_view trimmedIntText(const IntText& text);

}  // namespace zarn
