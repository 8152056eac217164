// The Steim-2 encoder one difference at a time: the reference the fast one is held to.
#include <algorithm>

#include "steim2_frames.h"
#include "steim2_words.h"

namespace zarn::steim {
namespace {

using namespace detail;

// Index 0 has no count before it in the span, so `previous` stands in for it.
std::uint32_t differenceAt(std::span<const std::int32_t> counts, std::int32_t previous,
                           std::size_t index) {
  return differenceOf(counts[index], index == 0 ? previous : counts[index - 1]);
}

// How many differences from counts[first] on the next word takes; 0 if not even one fits.
std::size_t differencesInNextWord(std::span<const std::int32_t> counts, std::int32_t previous,
                                  std::size_t first) {
  // Near the end fewer than seven counts are left. Kinds that want more are passed over, which
  // keeps the index in range: with three left the trial starts at 3 x 10 bits.
  const std::size_t available = std::min(kMostDifferencesInWord, counts.size() - first);
  for (const WordKind& kind : kWordKinds) {
    if (kind.count > available) {
      continue;
    }
    bool allFit = true;
    for (std::size_t i = 0; i < kind.count && allFit; ++i) {
      // Four bits hold -8 to 7, so differences 1, -8, 9, 2, 0, 3, 1 refuse 7 x 4 at the 9 and go
      // out as 6 x 5, the seventh left for the next word.
      allFit = fitsIn(differenceAt(counts, previous, first + i), kind.bits);
    }
    if (allFit) {
      return kind.count;
    }
  }
  return 0;
}

std::uint32_t packedWord(const WordKind& kind, std::span<const std::int32_t> counts,
                         std::int32_t previous, std::size_t first) {
  const std::uint32_t mask = (std::uint32_t{1} << kind.bits) - 1;
  std::uint32_t word = kind.selector << kSelectorShift;
  for (std::size_t i = 0; i < kind.count; ++i) {
    const auto shift = static_cast<unsigned>(kind.bits * (kind.count - 1 - i));
    // Without the mask a negative difference's upper bits would overwrite the fields before it.
    // For 3 x 10 bits the shifts are 20, 10 and 0, and -1 goes in as 0x3ff.
    word |= (differenceAt(counts, previous, first + i) & mask) << shift;
  }
  return word;
}

}  // namespace

Steim2Packing packSteim2Scalar(std::span<const std::int32_t> counts, std::int32_t previous,
                               std::span<std::uint8_t> frames) {
  std::fill(frames.begin(), frames.end(), std::uint8_t{0});
  const std::size_t frameCount = frames.size() / kFrameBytes;
  if (frameCount == 0) {
    return {Steim2Status::noRoom, 0};
  }
  if (counts.empty()) {
    return {Steim2Status::packed, 0};
  }
  std::size_t taken = 0;
  for (std::size_t f = 0; f < frameCount && taken < counts.size(); ++f) {
    std::uint8_t* frame = frames.data() + f * kFrameBytes;
    std::uint32_t codes = 0;
    for (std::size_t w = f == 0 ? kFirstDataWordOfFirstFrame : kFirstDataWordOfFrame;
         w < kWordsPerFrame && taken < counts.size(); ++w) {
      const std::size_t count = differencesInNextWord(counts, previous, taken);
      // Both loops end once `taken` reaches counts.size(), so a count is left here and 0 can only
      // mean a difference wider than 30 bits.
      if (count == 0) {
        std::fill(frames.begin(), frames.end(), std::uint8_t{0});
        return {Steim2Status::differenceTooWide, taken};
      }
      const WordKind& kind = wordKindOf(count);
      storeWord(frame, w, packedWord(kind, counts, previous, taken));
      codes |= kind.code << codeShiftOf(w);
      taken += count;
    }
    storeWord(frame, kCodesWord, codes);
  }
  // The last count is known only after the walk, which has packed at least one word by now, so
  // taken - 1 is a valid index.
  storeWord(frames.data(), kFirstCountWord, static_cast<std::uint32_t>(counts.front()));
  storeWord(frames.data(), kLastCountWord, static_cast<std::uint32_t>(counts[taken - 1]));
  return {Steim2Status::packed, taken};
}

}  // namespace zarn::steim
