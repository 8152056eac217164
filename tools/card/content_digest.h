// Telling files with the same bytes apart from files that only look alike: a 64-bit digest
// of the whole content, computed for many files at once over all cores, and a byte-for-byte
// comparison that settles what equal digests suggest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zarn::sdtool {

// The digest of each file, in the order given; none for a file that cannot be read to its
// end. Runs on `threads` threads (0: every core).
std::vector<std::optional<std::uint64_t>> digestFiles(const std::vector<std::string>& paths,
                                                      unsigned threads);

// The same digest taken of bytes as they come, in the file's order: add() every byte of the
// file once, then finish().
class ContentDigest {
 public:
  ContentDigest();
  void add(std::span<const std::uint8_t> bytes);
  std::uint64_t finish();

 private:
  std::uint64_t state_;
  std::uint64_t total_ = 0;
  std::uint8_t pending_[8] = {};  // bytes of a word not yet whole
  std::size_t held_ = 0;
};

// True when both files can be read and hold the same bytes.
bool sameContent(const std::string& a, const std::string& b);

}  // namespace zarn::sdtool
