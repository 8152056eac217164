#include "plugin/exports.h"

#include "platform/fp_environment.h"
#include "plugin/batch_driver.h"
#include "plugin/module_state.h"

using zarn::moduleState;

// Nothing below throws; the catch clauses make sure no exception can reach the host even so.

extern "C" std::int32_t KOB_STDCALL KOB_GetInfo(zarn::PluginInfo* info) {
  const zarn::platform::PluginFpScope fpScope;
  if (info != nullptr) {
    zarn::fillPluginInfo(*info);
  }
  return 0;
}

extern "C" std::int32_t KOB_STDCALL KOB_Import(const zarn::ImportRequest* request) {
  const zarn::platform::PluginFpScope fpScope;
  try {
    return zarn::runBatch(moduleState, request);
  } catch (...) {
    return 1;
  }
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
