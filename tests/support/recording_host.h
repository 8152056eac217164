// A host for tests: a table of cdecl services that records every call the plug-in makes,
// with scripted results and hooks that run inside a call (to change files mid-import).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/calling_convention.h"
#include "host/kob_host.h"

namespace zarn::testing {

enum class Call { beginBatch, beginDataset, writeBlock, endBatch, getBatchResult, progress };

struct Dataset {
  std::array<std::uint8_t, 2048> header{};
  std::vector<float> samples;            // every float of every block, in delivery order
  std::vector<std::int32_t> blockSizes;  // n of each WriteBlock
  std::vector<std::int32_t> channelCounts;
};

struct Progress {
  std::int32_t index = 0;
  std::string message;          // up to the NUL
  std::int32_t length = 0;      // bytes before the NUL
  std::array<char, 512> raw{};  // the first 512 bytes behind the pointer
  void* userData = nullptr;
};

struct RecordingHost {
  // Script.
  std::string reply = "OK";  // written to BeginDataset's reply text (blank padded to 512)
  bool writeReply = true;
  std::function<void(std::uint8_t* header, char* reply)> onBeginDataset;
  std::function<void(std::int32_t blockNumber)> onWriteBlock;  // 0-based over the batch
  std::function<void(Call call)> onEveryCall;     // first thing in every service and the callback
  std::vector<std::int32_t> beginDatasetResults;  // by dataset index; default 0
  std::vector<std::int32_t> writeBlockResults;    // by block index over the batch; default 0
  std::int32_t stopAtProgress = 0;                // callback returns stopAnswer at this index
  std::int32_t stopAnswer = 1;                    // any nonzero answer asks the batch to stop
  std::int32_t batchResult = 0;
  bool keepSamples = true;  // false: record block sizes only (for very long recordings)

  // Record.
  std::vector<Call> calls;
  std::vector<Dataset> datasets;
  std::vector<Progress> progress;
  std::int32_t blocks = 0;

  // The table handed to KOB_Init: 19 entries, services at slots 1, 2, 3, 7, 9.
  std::array<HostProcedure, 19> table() const;
};

// The one host that the service functions record into; reset() before each test.
RecordingHost& recordingHost();
void resetRecordingHost();

// The callback to put in an ImportRequest; records into recordingHost().
std::int32_t KOB_CDECL recordProgress(std::int32_t index, const char* message, void* userData);

// The reply as BeginDataset leaves it, blank padded to the 512 bytes.
std::array<char, 512> paddedReply(const std::string& text);

}  // namespace zarn::testing
