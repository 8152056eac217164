// Byte-field codec: fixed-width little-endian values at byte offsets of a buffer.
//
// Records are written with the constant-offset forms, put...<Offset>(record, value), over a
// buffer of fixed extent: a field that does not lie wholly inside the record is a compile
// error. The runtime forms take offsets computed while running; every store writes exactly
// the bytes offset .. offset + width - 1, and one that would reach outside the buffer writes
// nothing, so the buffer stays unchanged. Reads outside the buffer return 0.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "bytes/fixed_text.h"

namespace zarn {

using ByteSpan = std::span<std::uint8_t>;
using ConstByteSpan = std::span<const std::uint8_t>;

namespace codec_detail {

// Little-endian whatever the machine: byte i holds bits 8i .. 8i + 7.
void storeLittleEndian(std::uint8_t* field, std::uint64_t bits, int width);

// The field of `Width` bytes at `Offset`, proven at compile time to lie inside the buffer.
template <std::int32_t Offset, std::int32_t Width, std::size_t Extent>
std::span<std::uint8_t, Width> fixedField(std::span<std::uint8_t, Extent> buffer) {
  static_assert(Extent != std::dynamic_extent, "a constant offset needs a buffer of fixed extent");
  static_assert(Offset >= 0 && Width > 0, "a field has a place and a width");
  static_assert(static_cast<std::size_t>(Offset) + static_cast<std::size_t>(Width) <= Extent,
                "the field lies outside the buffer");
  return buffer.template subspan<Offset, Width>();
}

}  // namespace codec_detail

template <std::int32_t Offset, std::size_t Extent>
void putInt16(std::span<std::uint8_t, Extent> buffer, std::int16_t value) {
  codec_detail::storeLittleEndian(codec_detail::fixedField<Offset, 2>(buffer).data(),
                                  static_cast<std::uint16_t>(value), 2);
}

template <std::int32_t Offset, std::size_t Extent>
void putInt32(std::span<std::uint8_t, Extent> buffer, std::int32_t value) {
  codec_detail::storeLittleEndian(codec_detail::fixedField<Offset, 4>(buffer).data(),
                                  static_cast<std::uint32_t>(value), 4);
}

template <std::int32_t Offset, std::size_t Extent>
void putInt64(std::span<std::uint8_t, Extent> buffer, std::int64_t value) {
  codec_detail::storeLittleEndian(codec_detail::fixedField<Offset, 8>(buffer).data(),
                                  static_cast<std::uint64_t>(value), 8);
}

template <std::int32_t Offset, std::size_t Extent>
void putFloat32(std::span<std::uint8_t, Extent> buffer, float value) {
  codec_detail::storeLittleEndian(codec_detail::fixedField<Offset, 4>(buffer).data(),
                                  std::bit_cast<std::uint32_t>(value), 4);
}

template <std::int32_t Offset, std::size_t Extent>
void putFloat64(std::span<std::uint8_t, Extent> buffer, double value) {
  codec_detail::storeLittleEndian(codec_detail::fixedField<Offset, 8>(buffer).data(),
                                  std::bit_cast<std::uint64_t>(value), 8);
}

// The text fitted to the field's `Length` characters (see fillFixedText).
template <std::int32_t Offset, std::int32_t Length, std::size_t Extent>
void putText(std::span<std::uint8_t, Extent> buffer, std::string_view source) {
  fillFixedText(codec_detail::fixedField<Offset, Length>(buffer), source);
}

// The `Width` bytes of `source` unchanged.
template <std::int32_t Offset, std::int32_t Width, std::size_t Extent>
void putBytes(std::span<std::uint8_t, Extent> buffer, std::span<const std::uint8_t, Width> source) {
  const auto field = codec_detail::fixedField<Offset, Width>(buffer);
  std::copy(source.begin(), source.end(), field.begin());
}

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

}  // namespace zarn
