/*
 * Runs one whole session: loads the plug-in, prepares the output folder and floating-point state,
 * drives the plug-in through init, import and shutdown, then prints totals and picks the exit
 * code. The shared session object links the two sides: it is filled with the script and names
 * before the plug-in is called, and its counters, call log and faults are read afterwards. The
 * expected floating-point state is recorded once, before the first plug-in call, and checked after
 * the calls return.
 */
#include "host_run.h"

#include <algorithm>
#include <cstdio>

#include "fp_state.h"
#include "host_output.h"
#include "plugin_api.h"

namespace zarn::kobhost {
namespace {

// A value GetBatchResult never answers in these runs, to show an unwritten result.
constexpr std::int32_t kResultUnset = -559038737;

void printInfo(const PluginApi& api) {
  PluginInfo info{};
  const std::int32_t result = api.getInfo(&info);
  std::printf(
      "KOB_GetInfo -> %d: size %d, kind %d, \"%s\", \"%s\", filter \"%s\", \"%s\", %d, %d\n",
      static_cast<int>(result), static_cast<int>(info.size), static_cast<int>(info.kind), info.name,
      info.shortName, info.fileFilter, info.vendorName, static_cast<int>(info.value24),
      static_cast<int>(info.value28));
}

// The plug-in must hand the host its floating-point state back on every return.
void checkAfterReturn(const char* entry) {
  checkHostFp(entry);
}

struct BatchOutcome {
  std::int32_t result = 0;
  std::int32_t batchResult = kResultUnset;
};

// The request only borrows its pointers: the name strings belong to options, while the pointer
// array and the outcome live in this function, so all of them last until the import call returns.
BatchOutcome importBatch(const PluginApi& api, const HostOptions& options) {
  std::vector<const char*> names;
  for (const std::string& name : options.names) {
    names.push_back(name.c_str());
  }
  ImportRequest request{};
  request.directory = options.directory ? options.directory->c_str() : nullptr;
  request.fileCount = static_cast<std::int32_t>(names.size());
  request.fileNames = names.data();
  request.callback = options.noCallback ? nullptr : &progressCallback;
  request.userData = &session();
  BatchOutcome outcome;
  // When a result is wanted, the field still holds kResultUnset if the plug-in writes nothing, and
  // that value then shows in the call log.
  request.resultOut = options.noResult ? nullptr : &outcome.batchResult;
  outcome.result = api.import(&request);
  checkAfterReturn("after KOB_Import");
  return outcome;
}

// Runs the plug-in's part: the caller has set the floating-point state it wants kept.
int drivePlugin(const PluginApi& api, const HostOptions& options) {
  HostSession& s = session();
  // Taken after any switch to the hostile state, so the checks compare against the state the
  // plug-in was really called in.
  s.expectedFp = currentFpControl();
  if (options.showInfo) {
    printInfo(api);
    checkAfterReturn("after KOB_GetInfo");
  }
  // The table stays alive in this function until after shutdown, so the plug-in may keep the
  // pointer it got from init.
  const std::vector<HostProcedure> table = serviceTable(options.procedureCount);
  const std::int32_t init = api.init(1, table.data(), options.procedureCount);
  checkAfterReturn("after KOB_Init");
  s.calls.push_back("Init " + std::to_string(options.procedureCount) + " -> " +
                    std::to_string(init));
  // A refusal skips both import and shutdown, but runHost still restores the floating-point state
  // and writes the log with its Init line.
  if (init != 0) {
    std::fprintf(stderr, "kobhost: the plug-in refused the service table\n");
    return kExitUsage;
  }
  const BatchOutcome outcome = importBatch(api, options);
  api.shutdown();
  checkAfterReturn("after KOB_Shutdown");
  s.calls.push_back("Import -> " + std::to_string(outcome.result));
  if (!options.noResult) {
    s.calls.push_back("resultOut " + std::to_string(outcome.batchResult));
  }
  return outcome.result == 0 ? 0 : kExitBatchFailed;
}

bool isBlank(const std::string& name) {
  // An empty name counts as blank too, since the search finds nothing in it either.
  return name.find_first_not_of(' ') == std::string::npos;
}

// How a user tells that nothing arrived: the batch's result is 0 even then.
void printSummary(const HostOptions& options, const HostSession& s) {
  const auto blank = std::count_if(options.names.begin(), options.names.end(), isBlank);
  const auto named = static_cast<std::int64_t>(options.names.size()) - blank;
  // With 5 names, 1 of them blank, and 3 datasets accepted, this prints 3 imported, 1 blank and 1
  // not imported. The max keeps the last number at 0 if more datasets than named files were
  // accepted.
  std::printf("%lld file(s): %d imported, %lld blank, %lld not imported\n",
              static_cast<long long>(options.names.size()), static_cast<int>(s.datasetsAccepted),
              static_cast<long long>(blank),
              static_cast<long long>(std::max<std::int64_t>(0, named - s.datasetsAccepted)));
}

}  // namespace

int runHost(const HostOptions& options) {
  PluginApi api;
  std::string error;
  const std::string path = options.pluginPath.empty() ? defaultPluginPath() : options.pluginPath;
  if (!loadPluginApi(path, api, error)) {
    std::fprintf(stderr, "kobhost: %s\n", error.c_str());
    return kExitUsage;
  }
  session().script = options.script;
  // These are the names as the user gave them, before a shared folder was split off; the request
  // itself carries options.names.
  session().names = options.givenNames;
  // The folder is checked before the batch, so a bad -o costs no import.
  ReceivedFolder received;
  if (!options.outDir.empty()) {
    if (!received.open(options.outDir, error)) {
      std::fprintf(stderr, "kobhost: %s\n", error.c_str());
      return kExitUsage;
    }
    session().received = &received;
  }
  // Registered before the exceptions are unmasked, so the probe's own trap is reported as well.
  reportFpTraps();
  FpControl normal;
  if (options.fpHostile) {
    normal = enterHostileFp();
    if (options.fpTrapProbe) {
      divideByZero();
    }
  }
  int exitCode = drivePlugin(api, options);
  if (options.fpHostile) {
    // The host's own printing and file output below run under the normal state again.
    restoreFpControl(normal);
  }

  HostSession& s = session();
  std::printf("%d dataset(s), %d block(s), %lld sample(s)\n", static_cast<int>(s.datasetCount),
              static_cast<int>(s.blockCount), static_cast<long long>(s.samplesDelivered));
  printSummary(options, s);
  if (s.received != nullptr) {
    // The session outlives the local folder object, so its pointer is cleared before that object
    // goes away.
    s.received = nullptr;
    if (!received.finish(s.calls, error)) {
      std::fprintf(stderr, "kobhost: %s\n", error.c_str());
      return kExitUsage;
    }
  }
  for (const std::string& fault : s.faults) {
    std::fprintf(stderr, "kobhost: fault: %s\n", fault.c_str());
  }
  // A recorded fault outranks the batch's own result, even when the import returned 0.
  return s.faults.empty() ? exitCode : kExitInterfaceFault;
}

}  // namespace zarn::kobhost
