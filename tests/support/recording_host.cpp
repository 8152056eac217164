/*
 * Plays the host for the plug-in: table() hands out plain functions that log their calls and
 * answer with results the test has scripted. These functions carry no context pointer, so they
 * share one file-scope RecordingHost. Resetting it therefore also changes what a table handed out
 * earlier does.
 */
#include "recording_host.h"

#include <cstring>

namespace zarn::testing {
namespace {

RecordingHost host;

// Every service and the callback begin here.
void arrive(Call call) {
  // Runs before the call is logged, so the hook sees only earlier calls in host.calls.
  if (host.onEveryCall)
    host.onEveryCall(call);
  host.calls.push_back(call);
}

template <typename T>
T resultAt(const std::vector<T>& results, std::size_t index) {
  // Calls beyond the scripted list get T{}: results {0, 5} answer 0, then 5, then 0 for numbers.
  return index < results.size() ? results[index] : T{};
}

std::int32_t KOB_CDECL beginBatch() {
  arrive(Call::beginBatch);
  return 0;
}

std::int32_t KOB_CDECL beginDataset(std::uint8_t* header, char* reply) {
  const std::size_t index = host.datasets.size();
  arrive(Call::beginDataset);
  Dataset dataset;
  // Copied before onBeginDataset receives the same pointer, so the record keeps the header as it
  // was passed in.
  std::memcpy(dataset.header.data(), header, dataset.header.size());
  host.datasets.push_back(std::move(dataset));
  if (host.writeReply)
    std::memcpy(reply, paddedReply(host.reply).data(), 512);
  if (host.onBeginDataset)
    host.onBeginDataset(header, reply);
  return resultAt(host.beginDatasetResults, index);
}

std::int32_t KOB_CDECL writeBlock(float* block, std::int32_t channelCount, std::int32_t n) {
  // Numbers run from 0 across all datasets, and a block arriving before any dataset uses one up
  // too.
  const std::int32_t number = host.blocks++;
  arrive(Call::writeBlock);
  if (!host.datasets.empty()) {
    Dataset& d = host.datasets.back();
    d.blockSizes.push_back(n);
    d.channelCounts.push_back(channelCount);
    if (host.keepSamples) {
      // Five floats per sample: n = 200 copies 1000.
      d.samples.insert(d.samples.end(), block, block + 5 * static_cast<std::size_t>(n));
    }
  }
  if (host.onWriteBlock)
    host.onWriteBlock(number);
  return resultAt(host.writeBlockResults, static_cast<std::size_t>(number));
}

std::int32_t KOB_CDECL endBatch() {
  arrive(Call::endBatch);
  return 0;
}

std::int32_t KOB_CDECL getBatchResult() {
  arrive(Call::getBatchResult);
  return host.batchResult;
}

std::int32_t KOB_CDECL unused() {
  return 0;
}

}  // namespace

std::array<HostProcedure, 19> RecordingHost::table() const {
  std::array<HostProcedure, 19> t{};
  // Filled first so that a slot without a recorded service returns 0 instead of being a null
  // pointer.
  for (auto& p : t)
    p = reinterpret_cast<HostProcedure>(&unused);
  t[0] = reinterpret_cast<HostProcedure>(&beginBatch);
  t[1] = reinterpret_cast<HostProcedure>(&beginDataset);
  t[2] = reinterpret_cast<HostProcedure>(&writeBlock);
  t[6] = reinterpret_cast<HostProcedure>(&endBatch);
  t[8] = reinterpret_cast<HostProcedure>(&getBatchResult);
  return t;
}

RecordingHost& recordingHost() {
  return host;
}
void resetRecordingHost() {
  host = RecordingHost{};
}

std::int32_t KOB_CDECL recordProgress(std::int32_t index, const char* message, void* userData) {
  arrive(Call::progress);
  Progress p;
  p.index = index;
  p.length = static_cast<std::int32_t>(std::strlen(message));
  p.message.assign(message, static_cast<std::size_t>(p.length));
  // Copies the full raw size, past the NUL, so the caller's buffer must be at least that long.
  std::memcpy(p.raw.data(), message, p.raw.size());
  p.userData = userData;
  host.progress.push_back(std::move(p));
  return index == host.stopAtProgress ? host.stopAnswer : 0;
}

std::array<char, 512> paddedReply(const std::string& text) {
  std::array<char, 512> padded;
  padded.fill(' ');
  // Text beyond 512 bytes is cut, and no NUL is written.
  std::memcpy(padded.data(), text.data(), std::min<std::size_t>(text.size(), 512));
  return padded;
}

}  // namespace zarn::testing
