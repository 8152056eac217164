#include "counting_file_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/file_input.h"

namespace zarn::testing {
namespace {

CountingFileInput recorder;

// Counts the call and tells whether the script makes this one fail.
bool nextFails(FileCall call, int failAt) {
  return failAt != 0 && recorder.count(call) + 1 == failAt;
}

void record(FileCall call, std::int64_t requested, std::int64_t result) {
  recorder.events.push_back({call, requested, result});
}

int descriptorOf(const platform::InputFile& file) {
  return static_cast<int>(file.handle);
}

}  // namespace

int CountingFileInput::count(FileCall call) const {
  return static_cast<int>(std::count_if(events.begin(), events.end(),
                                        [call](const FileEvent& e) { return e.call == call; }));
}

std::vector<std::int64_t> CountingFileInput::readSizes() const {
  std::vector<std::int64_t> sizes;
  for (const FileEvent& e : events) {
    if (e.call == FileCall::read) {
      sizes.push_back(e.requested);
    }
  }
  return sizes;
}

int CountingFileInput::openFiles() const {
  int open = 0;
  for (const FileEvent& e : events) {
    if (e.call == FileCall::open && e.result == 1) {
      ++open;
    } else if (e.call == FileCall::close && e.result == 1) {
      --open;
    }
  }
  return open;
}

CountingFileInput& countingFileInput() {
  return recorder;
}

void resetCountingFileInput() {
  recorder = CountingFileInput{};
}

}  // namespace zarn::testing

namespace zarn::platform {

static_assert(sizeof(off_t) >= 8, "64-bit file offsets are required");

using testing::descriptorOf;
using testing::FileCall;
using testing::nextFails;
using testing::record;
using testing::recorder;

bool openInput(std::string_view path, InputFile& file) {
  recorder.openedPaths.emplace_back(path);
  const std::string terminated{path};
  if (nextFails(FileCall::open, recorder.failAt.open) ||
      terminated.find('\0') != std::string::npos) {
    record(FileCall::open, 0, 0);
    return false;
  }
  const int descriptor = ::open(terminated.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat status {};
  if (descriptor >= 0 && (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))) {
    ::close(descriptor);
    record(FileCall::open, 0, 0);
    return false;
  }
  record(FileCall::open, 0, descriptor >= 0 ? 1 : 0);
  if (descriptor < 0) {
    return false;
  }
  file.handle = descriptor;
  return true;
}

std::int64_t readInput(InputFile& file, std::span<std::uint8_t> buffer) {
  const auto requested = static_cast<std::int64_t>(buffer.size());
  const bool fails = nextFails(FileCall::read, recorder.failAt.read);
  if (recorder.beforeRead) {
    recorder.beforeRead(recorder.count(FileCall::read) + 1);
  }
  if (fails) {
    record(FileCall::read, requested, -1);
    return -1;
  }
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t got = ::read(descriptorOf(file), buffer.data() + done, buffer.size() - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      record(FileCall::read, requested, -1);
      return -1;
    }
    if (got == 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  record(FileCall::read, requested, static_cast<std::int64_t>(done));
  return static_cast<std::int64_t>(done);
}

bool seekInput(InputFile& file, std::int64_t offset) {
  const bool ok = !nextFails(FileCall::seek, recorder.failAt.seek) && offset >= 0 &&
                  ::lseek(descriptorOf(file), offset, SEEK_SET) == offset;
  record(FileCall::seek, offset, ok ? 1 : 0);
  return ok;
}

bool sizeOfInput(InputFile& file, std::int64_t& size) {
  struct stat status {};
  if (nextFails(FileCall::size, recorder.failAt.size) ||
      ::fstat(descriptorOf(file), &status) != 0) {
    record(FileCall::size, 0, -1);
    return false;
  }
  size = status.st_size;
  record(FileCall::size, 0, size);
  return true;
}

void closeInput(InputFile& file) {
  const bool wasOpen = file.isOpen();
  if (wasOpen) {
    ::close(descriptorOf(file));
    file.handle = -1;
  }
  record(FileCall::close, 0, wasOpen ? 1 : 0);
}

void* obtainMemory(std::size_t bytes) {
  const int number = recorder.count(FileCall::obtain) + 1;
  void* memory = nextFails(FileCall::obtain, recorder.failAt.obtain) ? nullptr : std::malloc(bytes);
  record(FileCall::obtain, static_cast<std::int64_t>(bytes), memory != nullptr ? 1 : 0);
  if (memory != nullptr) {
    recorder.heldMemory[memory] = number;
  }
  return memory;
}

void releaseMemory(void* memory) {
  const auto held = recorder.heldMemory.find(memory);
  if (held == recorder.heldMemory.end()) {
    // Never free what this layer did not hand out.
    record(FileCall::release, 0, 0);
    ++recorder.releasesOfUnknownMemory;
    return;
  }
  record(FileCall::release, 0, held->second);
  recorder.heldMemory.erase(held);
  std::free(memory);
}

}  // namespace zarn::platform
