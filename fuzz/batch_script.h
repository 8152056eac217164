// The batch fuzz target's input: a request (directory and name bytes, counts), the host's
// answers and the faults of each file, read from arbitrary bytes. Missing bytes read as
// zero, so every input is a valid script. The seed writer encodes scripts the same way.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zarn::fuzzing {

// Longest directory or name the script carries; longer than the driver's 512-byte fields.
inline constexpr std::size_t kMaxScriptText = 600;

struct ScriptedFile {
  bool nullName = false;
  std::vector<std::uint8_t> name;    // given with a NUL after it only when shorter than 512
  std::uint8_t content = 0;          // index into the target's table of recordings
  std::uint8_t failAtOperation = 0;  // 0..15, see MemoryFile
  bool failAllocation = false;
  bool missing = false;
  std::int8_t beginDatasetResult = 0;
  std::int8_t callbackResult = 0;
  std::uint8_t writeBlockFailures = 0;   // bit b: the file's block b is refused
  std::uint8_t shrinkAtOperation = 0;    // 0..15, see MemoryFile
  std::uint16_t shrinkBeyondHeader = 0;  // the file is cut to 1024 + this many bytes
};

struct BatchScript {
  bool withCallback = false;
  bool withResultOut = false;
  bool nullDirectory = false;
  bool nullFileNames = false;
  bool shutdownFirst = false;
  bool hostWritesReply = false;
  bool refusedInitFirst = false;
  bool runTwice = false;
  std::int8_t procedureCount = 19;
  std::vector<std::uint8_t> directory;
  std::int8_t fileCount = 0;
  std::vector<ScriptedFile> files;  // one per positive fileCount
  std::vector<std::uint8_t> reply;  // at most 512 bytes, written over the blank reply text
  std::int32_t batchResult = 0;
};

BatchScript parseBatchScript(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> encodeBatchScript(const BatchScript& script);

}  // namespace zarn::fuzzing
