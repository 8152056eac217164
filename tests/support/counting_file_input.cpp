/*
 * Puts a script and a log between the platform file functions and their posix counterparts. A
 * scripted function first asks whether this call is the one to fail, then forwards it or not, and
 * last appends an event to the one shared recorder. Call numbers are derived from that log, so the
 * decision has to come before the event is recorded. Tests reach the same recorder through
 * countingFileInput(), both to set the script and to read the outcome.
 */
#include "counting_file_input.h"

#include <algorithm>

#include "platform/file_input.h"
#include "platform/file_input_posix.h"

namespace zarn::testing {
namespace {

CountingFileInput recorder;

// Counts the call and tells whether the script makes this one fail.
bool nextFails(FileCall call, int failAt) {
  // The log holds finished calls only, so the current one is count + 1: with failAt 3 and two
  // reads logged, this read fails.
  return failAt != 0 && recorder.count(call) + 1 == failAt;
}

void record(FileCall call, std::int64_t requested, std::int64_t result) {
  recorder.events.push_back({call, requested, result});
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
    // Failed opens and closes of a file that was not open carry result 0 and leave the balance
    // alone.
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
  // Drops the script and hook as well as the log. Memory still held is forgotten, not freed, and
  // releasing it later counts as unknown.
  recorder = CountingFileInput{};
}

}  // namespace zarn::testing

namespace zarn::platform {

using testing::FileCall;
using testing::nextFails;
using testing::record;
using testing::recorder;

// Each call is counted and logged, fails when the script says so, and otherwise is the
// real POSIX layer's.

bool openInput(std::string_view path, InputFile& file) {
  recorder.openedPaths.emplace_back(path);
  // The short circuit keeps a scripted failure from touching the real file or the caller's
  // InputFile.
  const bool ok = !nextFails(FileCall::open, recorder.failAt.open) && posix::openInput(path, file);
  record(FileCall::open, 0, ok ? 1 : 0);
  return ok;
}

std::int64_t readInput(InputFile& file, std::span<std::uint8_t> buffer) {
  const auto requested = static_cast<std::int64_t>(buffer.size());
  const bool fails = nextFails(FileCall::read, recorder.failAt.read);
  // The outcome is already decided here, so a hook that changes failAt.read affects later reads
  // only.
  if (recorder.beforeRead) {
    recorder.beforeRead(recorder.count(FileCall::read) + 1);
  }
  const std::int64_t got = fails ? -1 : posix::readInput(file, buffer);
  record(FileCall::read, requested, got);
  return got;
}

bool seekInput(InputFile& file, std::int64_t offset) {
  const bool ok =
      !nextFails(FileCall::seek, recorder.failAt.seek) && posix::seekInput(file, offset);
  record(FileCall::seek, offset, ok ? 1 : 0);
  return ok;
}

bool sizeOfInput(InputFile& file, std::int64_t& size) {
  const bool ok =
      !nextFails(FileCall::size, recorder.failAt.size) && posix::sizeOfInput(file, size);
  record(FileCall::size, 0, ok ? size : -1);
  return ok;
}

void closeInput(InputFile& file) {
  // Asked before the close, since afterwards the log could not tell a real close from one on a
  // file already closed.
  const bool wasOpen = file.isOpen();
  posix::closeInput(file);
  record(FileCall::close, 0, wasOpen ? 1 : 0);
}

void* obtainMemory(std::size_t bytes) {
  // Failed obtains take a number too: if the first fails, the second one's memory is held as 2.
  const int number = recorder.count(FileCall::obtain) + 1;
  void* memory =
      nextFails(FileCall::obtain, recorder.failAt.obtain) ? nullptr : posix::obtainMemory(bytes);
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
  // Logged before the erase, which invalidates the iterator that holds the obtain number.
  record(FileCall::release, 0, held->second);
  recorder.heldMemory.erase(held);
  posix::releaseMemory(memory);
}

}  // namespace zarn::platform
