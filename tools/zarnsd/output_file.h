// An output written under a temporary name in the destination's folder and renamed into
// place only when complete, so a failed command never leaves a half-written file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace zarn::sdtool {

class OutputFile {
 public:
  // Throws ToolError naming `destination` when no temporary file can be made beside it.
  explicit OutputFile(std::filesystem::path destination);
  // Removes the temporary file unless commit() succeeded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::span<const std::uint8_t> bytes);
  void write(std::string_view text);
  // Flushes, closes and renames over the destination. Throws ToolError on failure.
  void commit();

 private:
  [[noreturn]] void fail(const std::string& what) const;

  std::filesystem::path destination_;
  std::filesystem::path temporary_;
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
};

}  // namespace zarn::sdtool
