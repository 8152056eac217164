// POSIX file input for the native build (see file_input_posix.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/file_input_posix.h"

namespace zarn::platform::posix {

// Recordings of 2 GiB and more are read whole only with 64-bit file offsets; a 32-bit
// system must build with _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) >= 8, "64-bit file offsets are required");

bool openInput(std::string_view path, InputFile& file) {
  // A NUL inside the path would make the system open a different, shorter name. A path of
  // PATH_MAX bytes or more the system refuses anyway; here it needs no allocation.
  std::array<char, PATH_MAX> terminated{};
  if (path.find('\0') != std::string_view::npos || path.size() >= terminated.size()) {
    return false;
  }
  // The batch driver joins names with a backslash, as the host's Windows paths do; here the
  // separator is the slash.
  std::replace_copy(path.begin(), path.end(), terminated.begin(), '\\', '/');
  // Non-blocking so that a FIFO cannot stall the open; only regular files are accepted.
  int descriptor;
  do {
    descriptor = ::open(terminated.data(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    return false;
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return false;
  }
  file.handle = descriptor;
  return true;
}

std::int64_t readInput(InputFile& file, std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t got =
        ::read(static_cast<int>(file.handle), buffer.data() + done, buffer.size() - done);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return -1;
    }
    if (got == 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

bool seekInput(InputFile& file, std::int64_t offset) {
  return offset >= 0 && ::lseek(static_cast<int>(file.handle), offset, SEEK_SET) == offset;
}

bool sizeOfInput(InputFile& file, std::int64_t& size) {
  struct stat status {};
  if (::fstat(static_cast<int>(file.handle), &status) != 0) {
    return false;
  }
  size = status.st_size;
  return true;
}

void closeInput(InputFile& file) {
  if (file.isOpen()) {
    ::close(static_cast<int>(file.handle));
    file.handle = -1;
  }
}

void* obtainMemory(std::size_t bytes) {
  return std::malloc(bytes);
}

void releaseMemory(void* memory) {
  std::free(memory);
}

}  // namespace zarn::platform::posix
