/*
 * Hashes whole files and compares pairs of files, both in chunks of 64 KiB so that memory use does
 * not grow with file size. A chunk that comes back less than full is taken as the end of the file,
 * so both loops need readInput to fill the buffer while data remains. digestFiles spreads the
 * files over threads; sameContent reads its two files in step and stops at the first difference.
 */
#include "card/content_digest.h"

#include "common/parallel.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <thread>

#include "card/open_input.h"

namespace zarn::sdtool {
namespace {

constexpr std::size_t kChunkBytes = 1 << 16;
constexpr std::uint64_t kMultiplier1 = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kMultiplier2 = 0xC2B2AE3D27D4EB4Full;

// Both multipliers are odd and a rotation loses no bits, so for one state two different words
// always give two different results.
std::uint64_t mix(std::uint64_t state, std::uint64_t word) {
  return std::rotl((state ^ word) * kMultiplier1, 29) * kMultiplier2;
}

// A whole word as one load where the processor is little-endian; the same value as
// littleEndianWord(bytes, 8).
std::uint64_t wholeWord(const std::uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
  }
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    word |= std::uint64_t{bytes[i]} << (8 * i);
  }
  return word;
}

// Bytes beyond `count` stay zero, so the tail 41 and the tail 41 00 give the same word; the total
// length mixed in at the end separates them.
std::uint64_t littleEndianWord(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) {
    word |= std::uint64_t{bytes[i]} << (8 * i);
  }
  return word;
}

// Words of eight bytes, then the tail; the total length goes in last so that a file and
// the same file with zero bytes appended differ.
std::optional<std::uint64_t> digestFile(const std::string& path) {
  OpenInput input(path);
  if (!input.file().isOpen()) {
    return std::nullopt;
  }
  // The chunk size is a multiple of eight, so a full chunk leaves no tail and only the last chunk
  // can end in a partial word.
  std::vector<std::uint8_t> chunk(kChunkBytes);
  std::uint64_t state = kMultiplier2;
  std::uint64_t total = 0;
  for (;;) {
    const std::int64_t read = platform::readInput(input.file(), chunk);
    if (read < 0) {
      return std::nullopt;
    }
    // Safe cast: 0 <= read <= kChunkBytes.
    const auto bytes = static_cast<std::size_t>(read);
    std::size_t at = 0;
    for (; at + 8 <= bytes; at += 8) {
      state = mix(state, wholeWord(chunk.data() + at));
    }
    if (at < bytes) {
      state = mix(state, littleEndianWord(chunk.data() + at, bytes - at));
    }
    total += bytes;
    // A file of exactly 65536 bytes needs a second read, which returns 0 and ends the loop here.
    if (bytes < kChunkBytes) {
      return mix(state, total);
    }
  }
}

}  // namespace

std::vector<std::optional<std::uint64_t>> digestFiles(const std::vector<std::string>& paths,
                                                      unsigned threads) {
  std::vector<std::optional<std::uint64_t>> digests(paths.size());
  // The vector has its full size beforehand and each index writes its own element, so the threads
  // need no lock.
  forEachIndexInParallel(paths.size(), threads,
                         [&](std::size_t i) { digests[i] = digestFile(paths[i]); });
  return digests;
}

bool sameContent(const std::string& a, const std::string& b) {
  OpenInput first(a);
  OpenInput second(b);
  if (!first.file().isOpen() || !second.file().isOpen()) {
    return false;
  }
  std::vector<std::uint8_t> left(kChunkBytes);
  std::vector<std::uint8_t> right(kChunkBytes);
  for (;;) {
    const std::int64_t readLeft = platform::readInput(first.file(), left);
    const std::int64_t readRight = platform::readInput(second.file(), right);
    // Comparing the counts also catches a failed read on the right, and files of different length.
    if (readLeft < 0 || readLeft != readRight) {
      return false;
    }
    // Safe cast: 0 <= readLeft <= kChunkBytes.
    const auto bytes = static_cast<std::ptrdiff_t>(readLeft);
    if (!std::equal(left.begin(), left.begin() + bytes, right.begin())) {
      return false;
    }
    if (readLeft < static_cast<std::int64_t>(kChunkBytes)) {
      return true;
    }
  }
}

}  // namespace zarn::sdtool
