// The content digest is stored in every archive's catalogue to know a recording seen before:
// it must stay the same value for the same bytes, whatever the file's length.
#include "card/content_digest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zarn::sdtool {
namespace {

namespace fs = std::filesystem;

// Bytes 0, 1, 2, ... wrapping at 251, so no two nearby words are alike.
std::string writeFile(const fs::path& dir, std::size_t length) {
  const fs::path path = dir / ("f" + std::to_string(length));
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < length; ++i) {
    out.put(static_cast<char>(i % 251));
  }
  return path.string();
}

TEST(ContentDigest, KeepsItsValueForEveryLengthOfFile) {
  const fs::path dir = fs::path(testing::TempDir()) / "content_digest";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Lengths around a word and around the reading chunk of 65536 bytes; values as stored in
  // catalogues.
  const struct {
    std::size_t length;
    std::uint64_t digest;
  } cases[] = {
      {0, 0x08cedb448aa3695bull},
      {1, 0x1630abc0d2f39116ull},
      {7, 0x2f820154a54ad3dfull},
      {8, 0x5ab8ef0b9f7e6a96ull},
      {9, 0x91784cd61111abffull},
      {65535, 0x47b7fb9a4a96fac0ull},
      {65536, 0xcf6f695cbc635699ull},
      {65537, 0xa845c5c25a0eb499ull},
      {3 * 65536 + 5, 0x308e094c99a8d350ull},
  };
  std::vector<std::string> paths;
  for (const auto& c : cases) {
    paths.push_back(writeFile(dir, c.length));
  }
  for (unsigned threads : {1u, 4u}) {
    const auto digests = digestFiles(paths, threads);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      ASSERT_TRUE(digests[i].has_value()) << cases[i].length;
      EXPECT_EQ(*digests[i], cases[i].digest) << "length " << cases[i].length << " threads "
                                              << threads << " got 0x" << std::hex << *digests[i];
    }
  }
}

TEST(ContentDigest, GivesNoneForAFileThatCannotBeRead) {
  const auto digests = digestFiles({"/nonexistent/zarn-digest"}, 1);
  ASSERT_EQ(digests.size(), 1u);
  EXPECT_FALSE(digests[0].has_value());
}

}  // namespace
}  // namespace zarn::sdtool
