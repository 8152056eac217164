// The layout the Steim-2 encoders share: where a frame's codes and the integration constants
// stand, the seven kinds of data word, and the big-endian store of a word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "steim2_frames.h"

namespace zarn::steim::detail {

// Word 0 of every frame: a 2-bit code a word, word 0's own in the top bits.
inline constexpr std::size_t kCodesWord = 0;
// The first frame's words 1 and 2: the first and the last count the frames take.
inline constexpr std::size_t kFirstCountWord = 1;
inline constexpr std::size_t kLastCountWord = 2;
inline constexpr std::size_t kFirstDataWordOfFirstFrame = 3;
inline constexpr std::size_t kFirstDataWordOfFrame = 1;
inline constexpr std::size_t kMostDifferencesInWord = 7;

// A data word of `count` differences of `bits` each, right-aligned, the first difference
// highest; `selector` stands in the word's top two bits (none for 4 x 8 bits, which fill the
// word), `code` in the frame's codes.
struct WordKind {
  std::size_t count;
  unsigned bits;
  std::uint32_t selector;
  std::uint32_t code;
};

// In the order the encoder tries them: the most differences first.
inline constexpr std::array<WordKind, kMostDifferencesInWord> kWordKinds{{
    {7, 4, 0b10, 0b11},
    {6, 5, 0b01, 0b11},
    {5, 6, 0b00, 0b11},
    {4, 8, 0b00, 0b01},
    {3, 10, 0b11, 0b10},
    {2, 15, 0b10, 0b10},
    {1, 30, 0b01, 0b10},
}};

inline constexpr unsigned kSelectorShift = 30;

constexpr const WordKind& wordKindOf(std::size_t count) {
  return kWordKinds[kMostDifferencesInWord - count];
}

inline unsigned codeShiftOf(std::size_t word) {
  return static_cast<unsigned>(30 - 2 * word);
}

// The difference of two counts as unsigned wrap, read as two's complement by fitsIn.
inline std::uint32_t differenceOf(std::int32_t count, std::int32_t before) {
  return static_cast<std::uint32_t>(count) - static_cast<std::uint32_t>(before);
}

// Whether a difference, as a two's-complement int32, is a signed number of `bits` bits.
inline bool fitsIn(std::uint32_t difference, unsigned bits) {
  const std::uint32_t half = std::uint32_t{1} << (bits - 1);
  return difference + half < 2 * half;
}

inline void storeWord(std::uint8_t* frame, std::size_t word, std::uint32_t value) {
  std::uint8_t* at = frame + word * kWordBytes;
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

}  // namespace zarn::steim::detail
