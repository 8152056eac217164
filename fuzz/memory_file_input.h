// A file layer over memory for the fuzz targets: the k-th open of a run is served the k-th
// scripted file, whatever path it names, so a target controls every byte the import sees
// without touching the disk. It counts opens, closes and sample buffers, records the paths
// asked for, and can make a chosen operation fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zarn::fuzzing {

struct MemoryFile {
  bool exists = true;  // false: the open fails
  std::vector<std::uint8_t> bytes;
  // 1-based number, over this file's reads, seeks and size queries together, of the one that
  // fails; 0 means none does.
  int failAtOperation = 0;
  bool failAllocation = false;  // the first buffer obtained while this file is open fails
  // Just before this file's operation number `shrinkAtOperation` (counted as above; 0 means
  // never) the file is cut to `shrinkTo` bytes, as when another program truncates it.
  int shrinkAtOperation = 0;
  std::size_t shrinkTo = 0;
};

struct MemoryFileCounters {
  int opensAsked = 0;
  int opensGranted = 0;
  int closes = 0;
  int obtained = 0;       // successful obtains
  int released = 0;       // releases of a non-null pointer obtained here
  int strayReleases = 0;  // releases of a pointer not obtained here
  std::vector<std::string> openedPaths;
};

// Replaces the script and clears the counters.
void scriptFiles(std::vector<MemoryFile> files);
const MemoryFileCounters& memoryFileCounters();

}  // namespace zarn::fuzzing
