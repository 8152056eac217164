// The Steim-2 encoder a block of counts at a time. For every position of a block it first
// computes, in loops of fixed length the compiler vectorises, the difference, its width class
// and how many differences a word starting there would take; the walk over the frames then
// only follows those counts from word to word and packs each word without branches.
#include <algorithm>
#include <array>

#include "steim2_frames.h"
#include "steim2_words.h"

namespace zarn::steim {
namespace {

using namespace detail;

constexpr std::size_t kBlockLength = 512;
// A word starting at the block's last position looks this far past it.
constexpr std::size_t kLookahead = kMostDifferencesInWord - 1;
constexpr std::size_t kBlockWithLookahead = kBlockLength + kLookahead;

// Width classes: 0 for 4 bits, 1 for 5, 2 for 6, 3 for 8, 4 for 10, 5 for 15, 6 for 30,
// 7 for wider; a word of k differences takes them while each has a class of at most 7 - k.
constexpr std::uint8_t kPastTheCounts = 8;  // fits in no word
constexpr std::array<std::int32_t, kMostDifferencesInWord> kClassLimits{7,   15,    31,       127,
                                                                        511, 16383, 536870911};

struct Block {
  std::size_t first = 0;   // the index of the count at the block's first position
  std::size_t length = 0;  // positions whose word sizes hold
  std::array<std::uint32_t, kBlockWithLookahead> differences{};
  std::array<std::uint8_t, kBlockWithLookahead> classes{};
  std::array<std::uint8_t, kBlockLength> differencesInWord{};
};

// The class of a two's-complement difference: its magnitude as d ^ (d >> 31), which maps
// -m - 1 and m alike onto m, against the largest magnitude each width holds.
std::uint8_t widthClassOf(std::uint32_t difference) {
  const auto value = static_cast<std::int32_t>(difference);
  const std::int32_t magnitude = value ^ (value >> 31);
  std::uint8_t widthClass = 0;
  for (std::int32_t limit : kClassLimits) {
    widthClass = static_cast<std::uint8_t>(widthClass + (magnitude > limit ? 1 : 0));
  }
  return widthClass;
}

// Word sizes are a prefix property (k fitting implies k - 1 fitting), so counting the sizes
// that fit gives the largest.
std::uint8_t differencesInWordAt(const std::uint8_t* classes) {
  std::uint8_t widest = 0;
  std::uint8_t fitting = 0;
  for (std::size_t k = 1; k <= kMostDifferencesInWord; ++k) {
    widest = std::max(widest, classes[k - 1]);
    fitting = static_cast<std::uint8_t>(fitting + (widest + k <= kMostDifferencesInWord ? 1 : 0));
  }
  return fitting;
}

void fillBlock(std::span<const std::int32_t> counts, std::int32_t previous, std::size_t first,
               Block& block) {
  const std::size_t reach = std::min(counts.size() - first, kBlockWithLookahead);
  const std::int32_t* at = counts.data() + first;
  block.first = first;
  block.length = std::min(counts.size() - first, kBlockLength);
  block.differences[0] = differenceOf(at[0], first == 0 ? previous : at[-1]);
  for (std::size_t i = 1; i < reach; ++i) {
    block.differences[i] = differenceOf(at[i], at[i - 1]);
  }
  std::fill(block.differences.begin() + static_cast<std::ptrdiff_t>(reach), block.differences.end(),
            0u);
  for (std::size_t i = 0; i < kBlockWithLookahead; ++i) {
    block.classes[i] = widthClassOf(block.differences[i]);
  }
  std::fill(block.classes.begin() + static_cast<std::ptrdiff_t>(reach), block.classes.end(),
            kPastTheCounts);
  for (std::size_t i = 0; i < kBlockLength; ++i) {
    block.differencesInWord[i] = differencesInWordAt(block.classes.data() + i);
  }
}

// Each word kind as masks and shifts over seven differences, the unused ones masked off.
struct WordPacking {
  std::array<std::uint32_t, kMostDifferencesInWord> masks{};
  std::array<std::uint32_t, kMostDifferencesInWord> shifts{};
  std::uint32_t selectorBits = 0;
  std::uint32_t code = 0;
};

constexpr std::array<WordPacking, kMostDifferencesInWord + 1> makeWordPackings() {
  std::array<WordPacking, kMostDifferencesInWord + 1> packings{};
  for (const WordKind& kind : kWordKinds) {
    WordPacking& packing = packings[kind.count];
    for (std::size_t i = 0; i < kind.count; ++i) {
      packing.masks[i] = (std::uint32_t{1} << kind.bits) - 1;
      packing.shifts[i] = static_cast<std::uint32_t>(kind.bits * (kind.count - 1 - i));
    }
    packing.selectorBits = kind.selector << kSelectorShift;
    packing.code = kind.code;
  }
  return packings;
}

constexpr std::array<WordPacking, kMostDifferencesInWord + 1> kWordPackings = makeWordPackings();

std::uint32_t packedWord(const WordPacking& packing, const std::uint32_t* differences) {
  std::uint32_t word = packing.selectorBits;
  for (std::size_t i = 0; i < kMostDifferencesInWord; ++i) {
    word |= (differences[i] & packing.masks[i]) << packing.shifts[i];
  }
  return word;
}

}  // namespace

Steim2Packing packSteim2(std::span<const std::int32_t> counts, std::int32_t previous,
                         std::span<std::uint8_t> frames) {
  std::fill(frames.begin(), frames.end(), std::uint8_t{0});
  const std::size_t frameCount = frames.size() / kFrameBytes;
  if (frameCount == 0) {
    return {Steim2Status::noRoom, 0};
  }
  if (counts.empty()) {
    return {Steim2Status::packed, 0};
  }
  Block block;
  std::size_t taken = 0;
  for (std::size_t f = 0; f < frameCount && taken < counts.size(); ++f) {
    std::uint8_t* frame = frames.data() + f * kFrameBytes;
    std::uint32_t codes = 0;
    for (std::size_t w = f == 0 ? kFirstDataWordOfFirstFrame : kFirstDataWordOfFrame;
         w < kWordsPerFrame && taken < counts.size(); ++w) {
      if (taken >= block.first + block.length) {
        fillBlock(counts, previous, taken, block);
      }
      const std::size_t position = taken - block.first;
      const std::size_t count = block.differencesInWord[position];
      if (count == 0) {
        std::fill(frames.begin(), frames.end(), std::uint8_t{0});
        return {Steim2Status::differenceTooWide, taken};
      }
      const WordPacking& packing = kWordPackings[count];
      storeWord(frame, w, packedWord(packing, block.differences.data() + position));
      codes |= packing.code << codeShiftOf(w);
      taken += count;
    }
    storeWord(frame, kCodesWord, codes);
  }
  storeWord(frames.data(), kFirstCountWord, static_cast<std::uint32_t>(counts.front()));
  storeWord(frames.data(), kLastCountWord, static_cast<std::uint32_t>(counts[taken - 1]));
  return {Steim2Status::packed, taken};
}

}  // namespace zarn::steim
