/*
 * Opens a uniquely named file beside the destination, streams bytes into it and renames it over
 * the destination at commit. The constructor leaves an open stream or throws, so the writes need
 * no null check. Destruction without a successful commit deletes the temporary file, closing it
 * first if still open. Call commit once, after the last write, since it gives up the stream.
 */
#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "tool_error.h"

namespace zarn::sdtool {
namespace {

constexpr int kNameAttempts = 16;

std::filesystem::path temporaryBeside(const std::filesystem::path& destination, std::uint64_t tag) {
  // Staying in the destination's folder keeps the final rename within one folder, so it need not
  // move data between file systems.
  const std::string name = "." + destination.filename().string() + ".part-" + std::to_string(tag);
  return destination.parent_path() / name;
}

}  // namespace

OutputFile::OutputFile(std::filesystem::path destination) : destination_(std::move(destination)) {
  std::mt19937_64 tags(std::random_device{}());
  int lastError = 0;
  for (int attempt = 0; attempt < kNameAttempts && stream_ == nullptr; ++attempt) {
    temporary_ = temporaryBeside(destination_, tags());
    // "x": never reuse a file that already exists under the temporary name.
    stream_ = std::fopen(temporary_.string().c_str(), "wbx");
    // A name clash is worth another random tag; after a different error, such as a missing folder,
    // a new name would not help.
    lastError = errno;
    if (lastError != EEXIST) {
      break;
    }
  }
  if (stream_ == nullptr) {
    throw ToolError(destination_.string(),
                    std::string("cannot create the output: ") + std::strerror(lastError));
  }
}

OutputFile::~OutputFile() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
  }
  if (!committed_) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
  }
}

void OutputFile::fail(const std::string& what) const {
  throw ToolError(destination_.string(), what + ": " + std::strerror(errno));
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
    fail("cannot write the output");
  }
}

void OutputFile::write(std::string_view text) {
  write(std::span<const std::uint8_t>{reinterpret_cast<const std::uint8_t*>(text.data()),
                                      text.size()});
}

void OutputFile::commit() {
  std::FILE* stream = stream_;
  // Cleared first because fclose ends the stream even when it fails, and the destructor must not
  // close it again.
  stream_ = nullptr;
  if (std::fclose(stream) != 0) {
    fail("cannot finish the output");
  }
  std::error_code error;
  std::filesystem::rename(temporary_, destination_, error);
  if (error) {
    throw ToolError(destination_.string(), "cannot put the output in place: " + error.message());
  }
  committed_ = true;
}

}  // namespace zarn::sdtool
