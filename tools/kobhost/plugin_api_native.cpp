// Natively the host calls the core's entry points directly.
#include "plugin/exports.h"
#include "plugin_api.h"

namespace zarn::kobhost {

std::string defaultPluginPath() {
  return {};
}

bool loadPluginApi(const std::string&, PluginApi& api, std::string&) {
  api.getInfo = &KOB_GetInfo;
  api.import = &KOB_Import;
  api.init = &KOB_Init;
  api.probe = &KOB_Probe;
  api.shutdown = &KOB_Shutdown;
  return true;
}

}  // namespace zarn::kobhost
