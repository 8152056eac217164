// Steim-2 frames as miniSEED records carry them: 64-byte frames of sixteen big-endian words.
// Word 0 of a frame holds a 2-bit code for each word; the first frame's words 1 and 2 hold the
// first and the last sample the frames take; every other word packs 1 to 7 differences of
// consecutive samples, as many as fit in the fewest bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zarn::steim {

inline constexpr std::size_t kFrameBytes = 64;
inline constexpr std::size_t kWordBytes = 4;
inline constexpr std::size_t kWordsPerFrame = kFrameBytes / kWordBytes;

enum class Steim2Status {
  packed,
  // A difference the encoder reached needs more than 30 bits: no Steim-2 word holds it.
  differenceTooWide,
  // Less room than one frame.
  noRoom,
};

struct Steim2Packing {
  Steim2Status status = Steim2Status::packed;
  // packed: how many counts the frames hold (a prefix of the counts given).
  // differenceTooWide: the index of the count whose difference does not fit.
  std::size_t samples = 0;
};

// Fills `frames` (as many whole 64-byte frames as it holds; bytes after the last whole one
// are zeroed) with the longest prefix of `counts` the greedy Steim-2 packing fits: each word
// takes the most differences that fit, trying 7 x 4 bits, 6 x 5, 5 x 6, 4 x 8, 3 x 10, 2 x 15
// and 1 x 30 in that order. `previous` is the count before counts[0]: the first difference is
// counts[0] - previous. Frames the counts do not reach are zeroed.
//
// Differences are taken modulo 2^32 and read as two's complement, so two counts further apart
// than the int32 range give the wrapped difference, which a decoder's wrapping additions turn
// back into the right count; counts of the 24-bit range are never further apart than 2^24.
//
// Empty counts pack into zeroed frames and take nothing; a refusal leaves the frames zeroed.
Steim2Packing packSteim2Scalar(std::span<const std::int32_t> counts, std::int32_t previous,
                               std::span<std::uint8_t> frames);

// The same bytes and result as packSteim2Scalar, with the differences and their widths
// computed a block of counts at a time, by the fastest kernel this processor runs.
Steim2Packing packSteim2(std::span<const std::int32_t> counts, std::int32_t previous,
                         std::span<std::uint8_t> frames);

// The block loops of packSteim2 as built for the x86-64 baseline (SSE2) and for AVX2.
enum class Steim2Kernel { baseline, avx2 };

// Whether this processor (and its operating system) runs the kernel.
bool steim2KernelRuns(Steim2Kernel kernel);

// packSteim2 with the given kernel; one the processor does not run falls back to the
// baseline.
Steim2Packing packSteim2With(Steim2Kernel kernel, std::span<const std::int32_t> counts,
                             std::int32_t previous, std::span<std::uint8_t> frames);

}  // namespace zarn::steim
