// The Windows host loads the plug-in library and finds its entry points by their plain
// names, as the host application does.
#include <windows.h>

#include <array>

#include "plugin_api.h"

namespace zarn::kobhost {
namespace {

template <typename Entry>
bool find(HMODULE library, const char* name, Entry& entry, std::string& error) {
  const FARPROC address = GetProcAddress(library, name);
  if (address == nullptr) {
    error = std::string{"the library has no export "} + name;
    return false;
  }
  entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(address));
  return true;
}

}  // namespace

std::string defaultPluginPath() {
  std::array<char, MAX_PATH> program{};
  const DWORD length = GetModuleFileNameA(nullptr, program.data(), program.size());
  std::string path{program.data(), length};
  const std::size_t slash = path.find_last_of("\\/");
  path.erase(slash == std::string::npos ? 0 : slash + 1);
  return path + "KOB.In.ZARN.dll";
}

bool loadPluginApi(const std::string& libraryPath, PluginApi& api, std::string& error) {
  const HMODULE library = LoadLibraryA(libraryPath.c_str());
  if (library == nullptr) {
    error = "cannot load " + libraryPath + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  // The library stays loaded until the process ends, as in the host application.
  return find(library, entryPoint("KOB_GetInfo").name, api.getInfo, error) &&
         find(library, entryPoint("KOB_Import").name, api.import, error) &&
         find(library, entryPoint("KOB_Init").name, api.init, error) &&
         find(library, entryPoint("KOB_Probe").name, api.probe, error) &&
         find(library, entryPoint("KOB_Shutdown").name, api.shutdown, error);
}

}  // namespace zarn::kobhost
