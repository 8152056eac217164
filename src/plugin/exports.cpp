#include "plugin/exports.h"

#include "platform/fp_environment.h"
#include "plugin/batch_driver.h"
#include "plugin/entry_points.h"
#include "plugin/module_state.h"

using zarn::moduleState;

// No exception can reach the host: the core is built without exceptions (-fno-exceptions)
// and calls nothing that throws, so no entry point needs a catch-everything guard; the
// library check under Wine shows that it holds no exception machinery at all.

namespace {

// What a stdcall entry point with these arguments removes from the 32-bit stack: each
// argument is a pointer or a 32-bit integer, one 4-byte word there.
template <typename... Arguments>
constexpr std::int32_t stackBytes(std::int32_t(KOB_STDCALL*)(Arguments...)) {
  return static_cast<std::int32_t>(4 * sizeof...(Arguments));
}

}  // namespace

static_assert(stackBytes(KOB_GetInfo) == zarn::entryPoint("KOB_GetInfo").argumentBytes);
static_assert(stackBytes(KOB_Import) == zarn::entryPoint("KOB_Import").argumentBytes);
static_assert(stackBytes(KOB_Init) == zarn::entryPoint("KOB_Init").argumentBytes);
static_assert(stackBytes(KOB_Probe) == zarn::entryPoint("KOB_Probe").argumentBytes);
static_assert(stackBytes(KOB_Shutdown) == zarn::entryPoint("KOB_Shutdown").argumentBytes);
static_assert(zarn::kEntryPoints.size() == 5, "each entry point above is checked here");

extern "C" std::int32_t KOB_STDCALL KOB_GetInfo(zarn::PluginInfo* info) {
  const zarn::platform::PluginFpScope fpScope;
  if (info != nullptr) {
    zarn::fillPluginInfo(*info);
  }
  return 0;
}

extern "C" std::int32_t KOB_STDCALL KOB_Import(const zarn::ImportRequest* request) {
  const zarn::platform::PluginFpScope fpScope;
  return zarn::runBatch(moduleState, request);
}

extern "C" std::int32_t KOB_STDCALL KOB_Init(std::int32_t interfaceVersion,
                                             const zarn::HostProcedure* procedures,
                                             std::int32_t procedureCount) {
  const zarn::platform::PluginFpScope fpScope;
  moduleState.hostTable.install(interfaceVersion, procedures, procedureCount);
  return moduleState.hostTable.isInitialised() ? 0 : 1;
}

extern "C" std::int32_t KOB_STDCALL KOB_Probe(void*, void*, std::int32_t, void*, void*) {
  return 0;
}

extern "C" std::int32_t KOB_STDCALL KOB_Shutdown() {
  moduleState.progressCallback = nullptr;
  moduleState.callbackUserData = nullptr;
  moduleState.haveCallback = 0;
  return 0;
}
