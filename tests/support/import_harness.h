// Drives whole batches through the exports with the recording host installed: the module
// state as at load, KOB_Init with the recording host's table, and a request built from a
// directory and a list of names.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plugin/exports.h"
#include "plugin/module_state.h"
#include "recording_host.h"
#include "sd_fixture.h"

namespace zarn::testing {

// The module state as the loader leaves it, then the recording host installed.
inline void loadWithRecordingHost() {
  moduleState = ModuleState{};
  resetRecordingHost();
  const auto table = recordingHost().table();
  KOB_Init(1, table.data(), static_cast<std::int32_t>(table.size()));
}

struct Batch {
  std::optional<std::string> directory;           // nullopt: a null pointer
  std::vector<std::optional<std::string>> names;  // nullopt entries are null pointers
  bool withCallback = true;
  void* userData = nullptr;
  bool wantResult = false;

  std::int32_t resultOut = -12345;  // what GetBatchResult left there, when asked for

  std::int32_t run() {
    std::vector<const char*> pointers;
    for (const auto& name : names) {
      pointers.push_back(name ? name->c_str() : nullptr);
    }
    ImportRequest request;
    std::memset(&request, 0, sizeof request);
    request.directory = directory ? directory->c_str() : nullptr;
    request.fileCount = static_cast<std::int32_t>(pointers.size());
    request.fileNames = pointers.data();
    request.callback = withCallback ? &recordProgress : nullptr;
    request.userData = userData;
    request.resultOut = wantResult ? &resultOut : nullptr;
    return KOB_Import(&request);
  }
};

// A batch of the given names in a directory, with the recording callback.
inline Batch batchIn(const std::filesystem::path& directory,
                     std::vector<std::optional<std::string>> names) {
  Batch batch;
  batch.directory = directory.string() + "/";
  batch.names = std::move(names);
  return batch;
}

// The message the callback received for the n-th report, as text up to the NUL.
inline std::string reportedMessage(std::size_t n) {
  return recordingHost().progress.at(n).message;
}

// Writes an SD recording of `records` seeded records and returns them.
inline std::vector<fixture::Record> writeRecording(const std::filesystem::path& path,
                                                   std::int32_t records,
                                                   const fixture::SdFields& fields = {},
                                                   std::int32_t trailingBytes = 0,
                                                   std::uint32_t seed = 7) {
  auto samples = fixture::makeRecords(records, seed);
  fixture::writeBytes(path, fixture::makeFile(fields, samples, trailingBytes));
  return samples;
}

// The floats the host must receive for the records, five per record, channel 1 first.
inline std::vector<float> expectedFloats(const std::vector<fixture::Record>& records,
                                         const std::array<float, fixture::kChannels>& scales,
                                         std::size_t first = 0,
                                         std::size_t count = static_cast<std::size_t>(-1)) {
  std::vector<float> floats;
  for (std::size_t i = first; i < records.size() && i - first < count; ++i) {
    for (int ch = 0; ch < fixture::kChannels; ++ch) {
      floats.push_back(fixture::expectedSample(records[i][ch], scales[ch]));
    }
  }
  return floats;
}

// Bitwise comparison, so that -0.0 and 0.0 differ and NaN equals itself.
inline bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

}  // namespace zarn::testing
