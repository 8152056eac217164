// Where a command's output goes, written so that nothing at the destination is harmed:
//  - a new or existing regular file: written under a temporary name beside it and renamed
//    into place when complete, so a failed or interrupted command leaves no half-written
//    file; an existing file is replaced only when the caller allows it (--force), and keeps
//    its permission bits (the temporary has them from its creation);
//  - a symlink: followed, so its target is replaced and the link stays;
//  - "-": standard output;
//  - a character device or a FIFO (/dev/null, a named pipe): written in place, as a shell
//    redirection would, with no temporary and no rename;
//  - a folder, a block device or a socket: refused before any work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::sdtool {

enum class ExistingOutput { refuse, replace };

// Removes the temporaries that a process killed outright (SIGKILL, a crash) left beside
// `destination`. Only for a destination no other process writes while this one runs.
void removeStaleTemporaries(const std::filesystem::path& destination);

// Asks the disk to keep the folder's entries (a file renamed or made in it). Throws
// ToolError naming the folder when it cannot.
void flushFolder(const std::filesystem::path& folder);

// Makes `folder` and those missing above it, each flushed into its parent, so that a file
// put in it and flushed stands on the disk with its whole path. Throws ToolError naming the
// folder when it cannot be made.
void makeFolders(const std::filesystem::path& folder);

// Thrown when standard output is a pipe whose reader has gone (`| head`): the reader has
// what it wanted, so the command ends quietly.
struct ReaderClosed {};

class OutputFile {
 public:
  // Checks the destination and opens the temporary (or the stream). Throws ToolError naming
  // `destination` when it cannot be written or is an existing file that must not be replaced.
  explicit OutputFile(std::filesystem::path destination,
                      ExistingOutput existing = ExistingOutput::refuse);
  // Removes the temporary unless commit() succeeded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::span<const std::uint8_t> bytes);
  void write(std::string_view text);
  // Writes what is buffered, so that commit() is left only what waits on the disk. Throws
  // ToolError on failure.
  void finishWriting();
  // Writes what is buffered, closes and puts the file in place, the file and its folder's
  // entry on the disk (fsync) before it returns. Throws ToolError on failure; a failure after
  // the rename leaves the complete file in place.
  void commit();

 private:
  void openTemporaryBeside(const std::filesystem::path& target, bool replacing);
  void flushBuffer();
  void writeAll(const std::uint8_t* bytes, std::size_t size);
  void discardTemporary();
  void putInPlace();
  [[noreturn]] void fail(const std::string& what, int error) const;

  std::filesystem::path destination_;  // as named, for messages
  std::filesystem::path target_;       // the regular file to put in place (symlinks followed)
  std::filesystem::path temporary_;    // empty when writing in place
  int descriptor_ = -1;
  bool ownsDescriptor_ = true;  // false for standard output
  bool toStdout_ = false;
  int registrySlot_ = -1;
  bool mayReplace_ = false;  // --force: an existing file at the target may be replaced
  bool committed_ = false;
  bool flushes_ = true;           // false only for the benchmark of what flushing costs
  bool replacesFile_ = false;     // the temporary will be renamed over an existing file
  std::int64_t written_ = 0;      // bytes written to the temporary
  std::int64_t writtenBack_ = 0;  // of which the disk has been asked to take these
  std::vector<std::uint8_t> buffer_;
};

}  // namespace zarn::sdtool
