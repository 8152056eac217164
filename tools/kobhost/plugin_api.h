// The plug-in's five entry points as the host reaches them: on 32-bit Windows from the
// library by their plain export names, natively straight from the linked core.
#pragma once

#include <cstdint>
#include <string>

#include "host/kob_host.h"
#include "plugin/import_request.h"
#include "plugin/plugin_info.h"

#if defined(_WIN32) && defined(__i386__)
#define KOBHOST_STDCALL __attribute__((stdcall))
#else
#define KOBHOST_STDCALL
#endif

namespace zarn::kobhost {

using GetInfoEntry = std::int32_t(KOBHOST_STDCALL*)(PluginInfo* info);
using ImportEntry = std::int32_t(KOBHOST_STDCALL*)(const ImportRequest* request);
using InitEntry = std::int32_t(KOBHOST_STDCALL*)(std::int32_t interfaceVersion,
                                                 const HostProcedure* procedures,
                                                 std::int32_t procedureCount);
using ProbeEntry = std::int32_t(KOBHOST_STDCALL*)(void*, void*, std::int32_t, void*, void*);
using ShutdownEntry = std::int32_t(KOBHOST_STDCALL*)();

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
