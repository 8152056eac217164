// The plug-in's five entry points as the host reaches them: on 32-bit Windows from the
// library by their plain export names, natively straight from the linked core.
#pragma once

#include <cstdint>
#include <string>

#include "plugin/entry_points.h"
#include "plugin/exports.h"

namespace zarn::kobhost {

// The types of the library's own declarations; on Windows nothing of the core is linked.
using GetInfoEntry = decltype(&KOB_GetInfo);
using ImportEntry = decltype(&KOB_Import);
using InitEntry = decltype(&KOB_Init);
using ProbeEntry = decltype(&KOB_Probe);
using ShutdownEntry = decltype(&KOB_Shutdown);

struct PluginApi {
  GetInfoEntry getInfo = nullptr;
  ImportEntry import = nullptr;
  InitEntry init = nullptr;
  ProbeEntry probe = nullptr;
  ShutdownEntry shutdown = nullptr;
};

// The library the Windows host loads when no other is named: the one beside the program.
std::string defaultPluginPath();

// Fills `api`; on failure says why in `error`. Natively the path is not used.
bool loadPluginApi(const std::string& libraryPath, PluginApi& api, std::string& error);

}  // namespace zarn::kobhost
