// kobhost's command line: one record of settings, filled by one table of options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host_session.h"

namespace CLI {
class App;
}

namespace zarn::kobhost {

struct HostOptions {
  std::optional<std::string> directory;  // none: the request's directory is null
  std::vector<std::string> names;        // from the command line, then from the list file
  std::vector<std::string> givenNames;   // the same before a folder was split off
  std::string listFile;
  std::string outDir;
  std::string pluginPath;  // Windows only; empty: the library beside the program
  HostScript script;
  std::int32_t procedureCount = 19;
  bool noCallback = false;
  bool noResult = false;
  bool fpHostile = false;
  bool fpTrapProbe = false;  // divide by zero under the hostile state: shows traps are live
  bool showInfo = false;
};

// Adds every option to `app`, bound to the fields of `options`. New modes add their lines
// here.
void defineOptions(CLI::App& app, HostOptions& options);

// Parses the command line and reads the list file. Returns an exit code when the program
// should stop (help, or a usage error that has been printed), else nothing.
std::optional<int> parseOptions(int argc, char** argv, HostOptions& options);

}  // namespace zarn::kobhost
