// Test support over the SD writer: files written to disk, the float the host must receive
// for a stored sample, and temporary directories.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sd_writer.h"

namespace zarn::fixture {

// The writer's records and files, under the name the tests use.
using namespace sdwriter;

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// The float the host must receive for a stored sample and the channel's scale, computed
// the long way: (s x 256) as float32, times (scale x 3.90625 rounded to float32).
float expectedSample(std::int32_t sample, float scale);

// A fresh directory under the system's temporary directory, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace zarn::fixture
