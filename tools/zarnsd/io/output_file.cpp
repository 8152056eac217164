#include "zarnsd/io/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "common/temporary_files.h"
#include "common/tool_error.h"

namespace zarn::sdtool {
namespace {

constexpr int kNameAttempts = 16;
constexpr int kMostLinks = 40;  // as the kernel's own limit on a chain of symlinks
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
// Writes of at least this many bytes skip the buffer, which is there to gather small ones:
// copying them into it would cost more than the calls it saves.
constexpr std::size_t kDirectBytes = std::size_t{64} << 10;
constexpr mode_t kNewFileMode = 0666;  // less the umask, as any new file
// A file that replaces another is handed to the disk this many bytes at a time as it grows.
constexpr off_t kWriteBackBytes = off_t{8} << 20;

std::string temporaryPrefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + ".part-";
}

std::filesystem::path temporaryBeside(const std::filesystem::path& target, std::uint64_t tag) {
  return target.parent_path() / (temporaryPrefix(target) + std::to_string(tag));
}

// The file a chain of symlinks ends at, which need not exist yet.
std::filesystem::path followLinks(const std::filesystem::path& destination) {
  std::filesystem::path path = destination;
  for (int hop = 0; hop < kMostLinks; ++hop) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
      return path;
    }
    std::error_code error;
    const std::filesystem::path next = std::filesystem::read_symlink(path, error);
    if (error) {
      throw ToolError(destination.string(), "cannot follow the symlink: " + error.message());
    }
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  throw ToolError(destination.string(), "too many levels of symlinks");
}

std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) {
    return "is a folder";
  }
  if (S_ISBLK(mode)) {
    return "is a block device, which an output would overwrite";
  }
  if (S_ISSOCK(mode)) {
    return "is a socket";
  }
  return "is not a file an output can go to";
}

// The benchmark's switch to measure what flushing costs; never for use.
bool flushingSkipped() {
  return std::getenv("ZARNSD_BENCH_NO_FLUSH") != nullptr;
}

}  // namespace

void flushFolder(const std::filesystem::path& folder) {
  const std::filesystem::path name = folder.empty() ? "." : folder;
  const int descriptor = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    throw ToolError(name.string(), std::string("cannot flush the folder: ") + std::strerror(errno));
  }
  // A file system that cannot flush a folder (EINVAL) keeps its entries as it can.
  const int result = fsync(descriptor);
  const int error = errno;
  close(descriptor);
  if (result != 0 && error != EINVAL) {
    throw ToolError(name.string(), std::string("cannot flush the folder: ") + std::strerror(error));
  }
}

void makeFolders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::error_code error;
  for (std::filesystem::path above = folder;
       !above.empty() && !std::filesystem::exists(above, error); above = above.parent_path()) {
    missing.push_back(above);
  }
  std::filesystem::create_directories(folder, error);
  std::error_code kindError;
  if (error && !std::filesystem::is_directory(folder, kindError)) {
    throw ToolError(folder.string(), "cannot make the folder: " + error.message());
  }
  for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
    flushFolder(made->parent_path());
  }
}

void removeStaleTemporaries(const std::filesystem::path& destination) {
  const std::string prefix = temporaryPrefix(destination);
  std::error_code error;
  for (auto entry = std::filesystem::directory_iterator(destination.parent_path(), error);
       !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.starts_with(prefix) &&
        name.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
      unlink(entry->path().c_str());
    }
  }
}

OutputFile::OutputFile(std::filesystem::path destination, ExistingOutput existing)
    : destination_(std::move(destination)),
      mayReplace_(existing == ExistingOutput::replace),
      flushes_(!flushingSkipped()) {
  if (destination_ == "-") {
    // A reader that stops early shows as EPIPE on write instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    descriptor_ = STDOUT_FILENO;
    ownsDescriptor_ = false;
    toStdout_ = true;
  } else {
    target_ = followLinks(destination_);
    struct stat status {};
    if (stat(target_.c_str(), &status) != 0) {
      if (errno != ENOENT) {
        fail("cannot write the output", errno);
      }
      openTemporaryBeside(target_, false);
    } else if (S_ISREG(status.st_mode)) {
      if (existing == ExistingOutput::refuse) {
        throw ToolError(destination_.string(), "exists; give --force to replace it");
      }
      openTemporaryBeside(target_, true);
    } else if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) {
      descriptor_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
      if (descriptor_ < 0) {
        fail("cannot write the output", errno);
      }
    } else {
      throw ToolError(destination_.string(), kindOf(status.st_mode));
    }
  }
  buffer_.reserve(kBufferBytes);
}

void OutputFile::openTemporaryBeside(const std::filesystem::path& target, bool replacing) {
  struct stat existing {};
  const bool haveMode = replacing && stat(target.c_str(), &existing) == 0;
  const mode_t mode = haveMode ? (existing.st_mode & 07777) : kNewFileMode;
  replacesFile_ = haveMode;
  std::mt19937_64 tags(std::random_device{}());
  // No signal between creating the temporary and registering it for removal.
  const tools::SignalsHeld held;
  int error = 0;
  for (int attempt = 0; attempt < kNameAttempts && descriptor_ < 0; ++attempt) {
    temporary_ = temporaryBeside(target, tags());
    // O_EXCL: never reuse a file that already exists under the temporary name. The mode is
    // the final one from the start (less the umask until fchmod below), never wider.
    descriptor_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    error = errno;
    if (descriptor_ < 0 && error != EEXIST) {
      break;
    }
  }
  if (descriptor_ < 0) {
    temporary_.clear();
    fail("cannot create the output", error);
  }
  try {
    registrySlot_ = tools::registerTemporary(temporary_.string());
  } catch (const std::length_error& full) {
    discardTemporary();
    throw ToolError(destination_.string(), full.what());
  }
  if (haveMode) {
    // The umask does not apply to a file that already had these bits; the owner is kept
    // where the system lets us (a failure leaves ours, as any new file).
    fchmod(descriptor_, mode);
    if (fchown(descriptor_, existing.st_uid, existing.st_gid) != 0) {
      errno = 0;
    }
  }
}

OutputFile::~OutputFile() {
  if (descriptor_ >= 0 && ownsDescriptor_) {
    close(descriptor_);
  }
  if (!committed_) {
    discardTemporary();
  }
}

void OutputFile::discardTemporary() {
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    tools::releaseTemporary(registrySlot_);
    registrySlot_ = -1;
    temporary_.clear();
  }
}

void OutputFile::fail(const std::string& what, int error) const {
  throw ToolError(destination_.string(), what + ": " + std::strerror(error));
}

void OutputFile::writeAll(const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(descriptor_, bytes, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EPIPE && toStdout_) {
        throw ReaderClosed{};
      }
      fail("cannot write the output", errno);
    }
    // written > 0 and at most size: the kernel never reports more than asked.
    bytes += written;
    size -= static_cast<std::size_t>(written);
    written_ += written;
  }
  // Renaming a file over another makes the file system write the new one to disk there and
  // then (so that a crash cannot leave the name empty); started as the file grows, that
  // writing runs beside the command instead of after it. A hint: a failure changes nothing.
  if (replacesFile_ && written_ - writtenBack_ >= kWriteBackBytes) {
    sync_file_range(descriptor_, writtenBack_, written_ - writtenBack_, SYNC_FILE_RANGE_WRITE);
    writtenBack_ = written_;
  }
}

void OutputFile::flushBuffer() {
  writeAll(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= kDirectBytes || buffer_.size() + bytes.size() > kBufferBytes) {
    flushBuffer();
  }
  if (bytes.size() >= kDirectBytes) {
    writeAll(bytes.data(), bytes.size());
  } else {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  }
}

void OutputFile::finishWriting() {
  flushBuffer();
  // The buffer is not needed again: a finished file waiting for its commit holds no memory.
  std::vector<std::uint8_t>().swap(buffer_);
}

void OutputFile::write(std::string_view text) {
  write(std::span<const std::uint8_t>{reinterpret_cast<const std::uint8_t*>(text.data()),
                                      text.size()});
}

// Without --force a file that appeared at the target while the output was written is kept:
// the rename itself refuses to replace it where the file system can say so.
void OutputFile::putInPlace() {
  if (!mayReplace_) {
    if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
      return;
    }
    if (errno == EEXIST) {
      throw ToolError(destination_.string(),
                      "appeared while the output was written; give --force to replace it");
    }
    if (errno != EINVAL && errno != ENOSYS) {
      fail("cannot put the output in place", errno);
    }
    // A file system without the flag: the check made at the start stands.
  }
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    fail("cannot put the output in place", errno);
  }
}

// A file put in place is on the disk before commit() returns: its bytes before the rename
// (a crash then leaves the old file or the whole new one, never an empty or partial one),
// the folder's entry after it.
void OutputFile::commit() {
  flushBuffer();
  const bool renamed = !temporary_.empty();
  if (renamed && flushes_ && fsync(descriptor_) != 0) {
    fail("cannot write the output to the disk", errno);
  }
  if (ownsDescriptor_) {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (close(descriptor) != 0) {
      fail("cannot finish the output", errno);
    }
  }
  if (renamed) {
    putInPlace();
    tools::releaseTemporary(registrySlot_);
    registrySlot_ = -1;
    temporary_.clear();
  }
  committed_ = true;
  if (renamed && flushes_) {
    flushFolder(target_.parent_path());
  }
}

}  // namespace zarn::sdtool
