// An instrumented file layer for tests, wrapped around the real POSIX layer: it logs every
// call with its size or offset and its outcome, can make the k-th call of a kind fail, and
// otherwise hands the call to the real layer. Link the library `zarn_counting_platform` into a test
// (zarn_add_test(... LIBS zarn_counting_platform)): it is an object library, so its definitions
// take the place of the real file layer whatever the link order.
//
// One instance records everything (countingFileInput()); reset it before each test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zarn::testing {

enum class FileCall { open, read, seek, size, close, obtain, release };

struct FileEvent {
  FileCall call = FileCall::open;
  // read: bytes asked for; seek: the offset; obtain: bytes asked for; otherwise 0.
  std::int64_t requested = 0;
  // read: bytes delivered, or -1; size: the size reported, or -1; open, seek, obtain, close:
  // 1 when it succeeded (close: a file was open), 0 when not; release: the 1-based number of
  // the obtain that handed the memory out, or 0 when this layer did not hand it out.
  std::int64_t result = 0;
};

// The 1-based number of the call of each kind that fails; 0 means none does. Every call of
// a kind counts, the failing one included (the SD header read is read number 1).
struct FileFaults {
  int open = 0;
  int read = 0;
  int seek = 0;
  int size = 0;
  int obtain = 0;
};

struct CountingFileInput {
  // Script.
  FileFaults failAt;
  // Runs at the start of each read, before the file is touched, with the read's 1-based
  // number; a test may truncate the file here.
  std::function<void(int readNumber)> beforeRead;

  // Record.
  std::vector<FileEvent> events;
  std::vector<std::string> openedPaths;   // every path given to open, as given
  std::map<const void*, int> heldMemory;  // obtained, not yet released: obtain number
  int releasesOfUnknownMemory = 0;        // releases of a pointer not held (or null)

  int count(FileCall call) const;
  // The byte counts asked for by the reads, in order.
  std::vector<std::int64_t> readSizes() const;
  // Successful opens minus closes of an open file.
  int openFiles() const;
};

CountingFileInput& countingFileInput();
void resetCountingFileInput();

}  // namespace zarn::testing
