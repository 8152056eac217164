// The platform file layer implemented over MemoryFile scripts (see memory_file_input.h).
#include "memory_file_input.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/file_input.h"

namespace zarn::fuzzing {
namespace {

// The state of one granted open. The pointer leads into the script's file list, which keeps its
// size until the next scriptFiles, and is null once the file is closed. Operations are counted for
// each open separately.
struct OpenFile {
  MemoryFile* file = nullptr;
  std::size_t position = 0;
  int operations = 0;
  bool allocationFailed = false;
};

struct Script {
  std::vector<MemoryFile> files;
  std::vector<OpenFile> open;  // one slot per granted open; the handle is its index
  // Blocks handed out and not yet released; it tells a proper release from a stray one.
  std::set<void*> held;
  MemoryFileCounters counters;
};

Script script;

// Gives null for a handle out of range and for a closed file. Slots are not reused within a
// script, so an old handle cannot reach a file opened later.
OpenFile* openFileOf(const platform::InputFile& file) {
  if (file.handle < 0 || static_cast<std::size_t>(file.handle) >= script.open.size()) {
    return nullptr;
  }
  OpenFile& open = script.open[static_cast<std::size_t>(file.handle)];
  return open.file == nullptr ? nullptr : &open;
}

// Counts the operation, shrinking the file first when the script says so; true when it is
// the one scripted to fail.
bool operationFails(OpenFile& open) {
  ++open.operations;
  MemoryFile& file = *open.file;
  // Shrinking comes before the failure test, so one operation can do both. A target size at or
  // above the present one changes nothing.
  if (open.operations == file.shrinkAtOperation && file.shrinkTo < file.bytes.size()) {
    file.bytes.resize(file.shrinkTo);
  }
  return open.operations == file.failAtOperation;
}

}  // namespace

void scriptFiles(std::vector<MemoryFile> files) {
  // Frees what the last run did not release, before the set that remembers it is replaced;
  // otherwise leaks would pile up over the iterations.
  for (void* memory : script.held) {
    std::free(memory);
  }
  script = Script{};
  script.files = std::move(files);
}

// The reference stays valid across scripts, but its values start again with each scriptFiles.
const MemoryFileCounters& memoryFileCounters() {
  return script.counters;
}

}  // namespace zarn::fuzzing

namespace zarn::platform {

using fuzzing::script;

bool openInput(std::string_view path, InputFile& file) {
  // Files are matched by the order of asking, not by path: the third open gets the third file. A
  // missing file uses up its turn too.
  const auto asked = static_cast<std::size_t>(script.counters.opensAsked++);
  script.counters.openedPaths.emplace_back(path);
  if (asked >= script.files.size() || !script.files[asked].exists) {
    return false;
  }
  ++script.counters.opensGranted;
  // Adding a slot may move the others, so a pointer to an OpenFile must not be kept across an
  // open.
  script.open.push_back({&script.files[asked]});
  file.handle = static_cast<std::intptr_t>(script.open.size() - 1);
  return true;
}

std::int64_t readInput(InputFile& file, std::span<std::uint8_t> buffer) {
  fuzzing::OpenFile* open = fuzzing::openFileOf(file);
  // The null test must come first, since counting the operation uses the slot.
  if (open == nullptr || fuzzing::operationFails(*open)) {
    return -1;
  }
  const std::vector<std::uint8_t>& bytes = open->file->bytes;
  // The position can lie past the end after a seek or a shrink. With position 3000 and 1507 bytes
  // left in the file, the minimum makes this 0 instead of wrapping to a huge count.
  const std::size_t available = bytes.size() - std::min(open->position, bytes.size());
  const std::size_t count = std::min(available, buffer.size());
  if (count > 0) {
    std::memcpy(buffer.data(), bytes.data() + open->position, count);
  }
  open->position += count;
  return static_cast<std::int64_t>(count);
}

bool seekInput(InputFile& file, std::int64_t offset) {
  fuzzing::OpenFile* open = fuzzing::openFileOf(file);
  // The offset is tested last, so a seek to a negative offset still counts as an operation.
  if (open == nullptr || fuzzing::operationFails(*open) || offset < 0) {
    return false;
  }
  open->position = static_cast<std::size_t>(offset);
  return true;
}

bool sizeOfInput(InputFile& file, std::int64_t& size) {
  fuzzing::OpenFile* open = fuzzing::openFileOf(file);
  // Any scripted shrink happens in this call, so the size given below is the one after it.
  if (open == nullptr || fuzzing::operationFails(*open)) {
    return false;
  }
  size = static_cast<std::int64_t>(open->file->bytes.size());
  return true;
}

void closeInput(InputFile& file) {
  fuzzing::OpenFile* open = fuzzing::openFileOf(file);
  if (open != nullptr) {
    ++script.counters.closes;
    // Clearing the slot and the handle makes a second close find nothing, so each open is counted
    // as closed at most once.
    open->file = nullptr;
  }
  file.handle = -1;
}

void* obtainMemory(std::size_t bytes) {
  for (fuzzing::OpenFile& open : script.open) {
    // An allocation names no file, so the failure is charged to the first open file that asks for
    // one, once per open. The next request can then succeed.
    if (open.file != nullptr && open.file->failAllocation && !open.allocationFailed) {
      open.allocationFailed = true;
      return nullptr;
    }
  }
  void* memory = std::malloc(bytes);
  if (memory != nullptr) {
    ++script.counters.obtained;
    script.held.insert(memory);
  }
  return memory;
}

void releaseMemory(void* memory) {
  // Null counts as stray as well. Returning before the free keeps a repeated release from freeing
  // the block twice, so the run goes on and the counter reports it.
  if (memory == nullptr || script.held.erase(memory) == 0) {
    ++script.counters.strayReleases;
    return;
  }
  ++script.counters.released;
  std::free(memory);
}

}  // namespace zarn::platform
