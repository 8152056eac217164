/*
 * Puts fixture bytes on disk, works out expected floats and owns scratch directories; a failed
 * write throws, while a failed cleanup is ignored.
 */
#include "sd_fixture.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace zarn::fixture {

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write fixture " + path.string());
}

float expectedSample(std::int32_t sample, float scale) {
  // volatile makes each product a stored float32, free of excess precision: sample 1 at scale 1
  // gives 256 x 3.90625 = 1000.
  const volatile float factor = scale * 3.90625f;
  const volatile float value = static_cast<float>(sample * 256);
  return value * factor;
}

TempDir::TempDir() {
  static std::mt19937_64 names(std::random_device{}());
  for (;;) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("zarn-test-" + std::to_string(names() % 1000000000000ULL));
    // False means the name already exists, so the loop draws another.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace zarn::fixture
