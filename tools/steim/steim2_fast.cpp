// The Steim-2 encoder a block of counts at a time. For every position of a block it first
// computes, in loops of fixed length the compiler vectorises, the difference, its width class
// and how many differences a word starting there would take; the walk over the frames then
// only follows those sizes from word to word and packs each word with constant shifts.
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

struct Block {
  std::size_t first = 0;   // the index of the count at the block's first position
  std::size_t length = 0;  // positions whose word sizes hold
  std::array<std::uint32_t, kBlockWithLookahead> differences{};
  std::array<std::uint8_t, kBlockWithLookahead> classes{};
  std::array<std::uint8_t, kBlockLength> differencesInWord{};
};

// The loops below are written as the vectoriser wants them: fixed trip counts, one formula a
// lane, no tables. They are inlined into one block filler for the baseline and one for AVX2.

// The class of a two's-complement difference: its magnitude as d ^ (d >> 31), which maps
// -m - 1 and m alike onto m, against the largest magnitude each width holds.
[[gnu::always_inline]] inline void classify(
    const std::array<std::uint32_t, kBlockWithLookahead>& differences,
    std::array<std::uint8_t, kBlockWithLookahead>& classes) {
  for (std::size_t i = 0; i < kBlockWithLookahead; ++i) {
    const auto value = static_cast<std::int32_t>(differences[i]);
    const std::int32_t magnitude = value ^ (value >> 31);
    classes[i] = static_cast<std::uint8_t>((magnitude > 7) + (magnitude > 15) + (magnitude > 31) +
                                           (magnitude > 127) + (magnitude > 511) +
                                           (magnitude > 16383) + (magnitude > 536870911));
  }
}

// Word sizes are a prefix property (k fitting implies k - 1 fitting), so counting the sizes
// that fit gives the largest: k differences fit while the widest of them has a class of at
// most 7 - k.
[[gnu::always_inline]] inline void sizeWords(
    const std::array<std::uint8_t, kBlockWithLookahead>& classes,
    std::array<std::uint8_t, kBlockLength>& differencesInWord) {
  for (std::size_t i = 0; i < kBlockLength; ++i) {
    std::uint8_t widest = classes[i];
    std::uint8_t fitting = widest <= 6;
    widest = std::max(widest, classes[i + 1]);
    fitting = static_cast<std::uint8_t>(fitting + (widest <= 5));
    widest = std::max(widest, classes[i + 2]);
    fitting = static_cast<std::uint8_t>(fitting + (widest <= 4));
    widest = std::max(widest, classes[i + 3]);
    fitting = static_cast<std::uint8_t>(fitting + (widest <= 3));
    widest = std::max(widest, classes[i + 4]);
    fitting = static_cast<std::uint8_t>(fitting + (widest <= 2));
    widest = std::max(widest, classes[i + 5]);
    fitting = static_cast<std::uint8_t>(fitting + (widest <= 1));
    widest = std::max(widest, classes[i + 6]);
    fitting = static_cast<std::uint8_t>(fitting + (widest == 0));
    differencesInWord[i] = fitting;
  }
}

[[gnu::always_inline]] inline void fillBlock(std::span<const std::int32_t> counts,
                                             std::int32_t previous, std::size_t first,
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
  classify(block.differences, block.classes);
  std::fill(block.classes.begin() + static_cast<std::ptrdiff_t>(reach), block.classes.end(),
            kPastTheCounts);
  sizeWords(block.classes, block.differencesInWord);
}

using BlockFiller = void (*)(std::span<const std::int32_t>, std::int32_t, std::size_t, Block&);

void fillBlockBaseline(std::span<const std::int32_t> counts, std::int32_t previous,
                       std::size_t first, Block& block) {
  fillBlock(counts, previous, first, block);
}

[[gnu::target("avx2")]] void fillBlockAvx2(std::span<const std::int32_t> counts,
                                           std::int32_t previous, std::size_t first, Block& block) {
  fillBlock(counts, previous, first, block);
}

// A word of `count` differences, the first highest, behind the kind's selector.
template <std::size_t count>
std::uint32_t wordOf(const std::uint32_t* differences) {
  constexpr WordKind kind = wordKindOf(count);
  constexpr std::uint32_t mask = (std::uint32_t{1} << kind.bits) - 1;
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < count; ++i) {
    word = word << kind.bits | (differences[i] & mask);
  }
  return kind.selector << kSelectorShift | word;
}

// One case a kind, so that every shift is a constant; inlined into the walk of each kernel.
[[gnu::always_inline]] inline std::uint32_t packedWord(std::size_t count,
                                                       const std::uint32_t* differences) {
  switch (count) {
    case 7:
      return wordOf<7>(differences);
    case 6:
      return wordOf<6>(differences);
    case 5:
      return wordOf<5>(differences);
    case 4:
      return wordOf<4>(differences);
    case 3:
      return wordOf<3>(differences);
    case 2:
      return wordOf<2>(differences);
    default:
      return wordOf<1>(differences);
  }
}

// The filler is a template argument so that the walk calls it directly.
template <BlockFiller fill>
Steim2Packing packWith(std::span<const std::int32_t> counts, std::int32_t previous,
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
        fill(counts, previous, taken, block);
      }
      const std::size_t position = taken - block.first;
      const std::size_t count = block.differencesInWord[position];
      if (count == 0) {
        std::fill(frames.begin(), frames.end(), std::uint8_t{0});
        return {Steim2Status::differenceTooWide, taken};
      }
      storeWord(frame, w, packedWord(count, block.differences.data() + position));
      codes |= wordKindOf(count).code << codeShiftOf(w);
      taken += count;
    }
    storeWord(frame, kCodesWord, codes);
  }
  storeWord(frames.data(), kFirstCountWord, static_cast<std::uint32_t>(counts.front()));
  storeWord(frames.data(), kLastCountWord, static_cast<std::uint32_t>(counts[taken - 1]));
  return {Steim2Status::packed, taken};
}

}  // namespace

bool steim2KernelRuns(Steim2Kernel kernel) {
  return kernel == Steim2Kernel::baseline || __builtin_cpu_supports("avx2");
}

Steim2Packing packSteim2With(Steim2Kernel kernel, std::span<const std::int32_t> counts,
                             std::int32_t previous, std::span<std::uint8_t> frames) {
  if (kernel == Steim2Kernel::avx2 && steim2KernelRuns(Steim2Kernel::avx2)) {
    return packWith<fillBlockAvx2>(counts, previous, frames);
  }
  return packWith<fillBlockBaseline>(counts, previous, frames);
}

Steim2Packing packSteim2(std::span<const std::int32_t> counts, std::int32_t previous,
                         std::span<std::uint8_t> frames) {
  // Chosen once: the processor does not change under the program.
  static const Steim2Kernel fastest =
      steim2KernelRuns(Steim2Kernel::avx2) ? Steim2Kernel::avx2 : Steim2Kernel::baseline;
  return packSteim2With(fastest, counts, previous, frames);
}

}  // namespace zarn::steim
