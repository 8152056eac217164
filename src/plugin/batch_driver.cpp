/*
 * Runs one batch over the shared ModuleState: the request is checked, directory and callback are
 * stored, then the files are imported one at a time between BeginBatch and EndBatch. Each file
 * leaves its message in the state, from where it goes to the progress callback. Two things end the
 * loop early: abortRequested, set during an import, and a nonzero answer from the callback. Either
 * way EndBatch is still called.
 */
#include "plugin/batch_driver.h"

#include <algorithm>

#include "host/host_services.h"
#include "platform/fp_environment.h"

namespace zarn {
namespace {

// Trimmed directory plus the whole 512-character name.
using PathText = std::array<char, 2 * kNameFieldLength>;

bool servicesPresent(const KOB_HOST& host, const ImportRequest& request) {
  for (const int slot : {host_slot::kBeginBatch, host_slot::kBeginDataset, host_slot::kWriteBlock,
                         host_slot::kEndBatch}) {
    if (host.slot(slot) == nullptr) {
      return false;
    }
  }
  // GetBatchResult is required only when the request wants a result.
  return request.resultOut == nullptr || host.slot(host_slot::kGetBatchResult) != nullptr;
}

void takeCallback(ModuleState& state, const ImportRequest& request) {
  // Cleared first, so that a callback kept from an earlier batch is not called for a request
  // without one.
  state.haveCallback = 0;
  if (request.callback != nullptr) {
    state.progressCallback = request.callback;
    state.callbackUserData = request.userData;
    state.haveCallback = -1;
  }
}

std::string_view buildPath(const ModuleState& state, PathText& path) {
  const std::size_t directoryLength = trimmedLength(state.sourceDirectory);
  std::copy_n(state.sourceDirectory.begin(), directoryLength, path.begin());
  std::copy(state.currentFileName.begin(), state.currentFileName.end(),
            path.begin() + directoryLength);
  // The name goes in at full width, so the path may end in blanks, which importFile drops.
  return {path.data(), directoryLength + state.currentFileName.size()};
}

// Returns false when the callback asks to stop.
bool reportFile(ModuleState& state, std::int32_t index) {
  if ((state.haveCallback & 1) == 0 || state.progressCallback == nullptr) {
    return true;
  }
  fillCallbackText(state.lastMessage, state.callbackText);
  std::int32_t answer;
  {
    // The inner block ends this scope right after the call, so the plug-in's own floating-point
    // controls are back before it goes on.
    const platform::HostFpScope hostState;
    answer = state.progressCallback(index, state.callbackText.data(), state.callbackUserData);
  }
  return answer == 0;
}

void importFiles(ModuleState& state, const ImportRequest& request) {
  if (request.fileNames == nullptr) {
    return;
  }
  const ImportContext context{state.hostTable, state.sdHeader, state.timeSeriesHeader,
                              state.datasetText, state.abortRequested};
  // A 64-bit counter: a count of 2^31 - 1 must end the loop, not overflow it.
  for (std::int64_t position = 1; position <= request.fileCount; ++position) {
    const auto index = static_cast<std::int32_t>(position);
    // Tested before each file, so the file that raised the flag is still reported before the batch
    // ends.
    if ((state.abortRequested & 1) != 0) {
      break;
    }
    copyHostText(request.fileNames[position - 1], state.currentFileName);
    if (trimmedLength(state.currentFileName) == 0) {
      // A blank name is not reported but keeps its number: with the second of three names blank,
      // the callback sees 1 and 3.
      continue;
    }
    PathText path;
    // datasetText goes by reference, so importMessage reads what importFile left there.
    state.lastMessage =
        importMessage(importFile(context, buildPath(state, path)), state.datasetText);
    if (!reportFile(state, index)) {
      break;
    }
  }
}

}  // namespace

void normaliseDirectory(NameField& directory) {
  const std::size_t length = trimmedLength(directory);
  if (length == 0) {
    directory[0] = '.';
    directory[1] = '\\';
    return;
  }
  const char last = directory[length - 1];
  if (last != '\\' && last != '/' && length < directory.size()) {
    directory[length] = '\\';
  }
}

std::int32_t runBatch(ModuleState& state, const ImportRequest* request) {
  if (request == nullptr || !servicesPresent(state.hostTable, *request)) {
    return 1;
  }
  copyHostText(request->directory, state.sourceDirectory);
  normaliseDirectory(state.sourceDirectory);
  takeCallback(state, *request);
  callBeginBatch(state.hostTable);
  state.abortRequested = 0;
  importFiles(state, *request);
  callEndBatch(state.hostTable);
  if (request->resultOut != nullptr) {
    *request->resultOut = callGetBatchResult(state.hostTable);
  }
  // A stop asked for by the callback alone leaves the flag at 0 and returns 0.
  return (state.abortRequested & 1) != 0 ? 1 : 0;
}

}  // namespace zarn
