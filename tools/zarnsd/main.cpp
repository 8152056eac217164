// zarnsd: inspect, check, scan, export, plot and generate SD recordings, with every number taken
// from the plug-in's own core.
#include <iostream>
#include <vector>

#include "commands.h"
#include "tool_error.h"
#include "zarnsd_version.h"

namespace zarn::sdtool {

void reportError(const std::string& file, const std::string& what) {
  std::cerr << "zarnsd: " << (file.empty() ? "" : file + ": ") << what << '\n';
}

}  // namespace zarn::sdtool

int main(int argc, char** argv) {
  using namespace zarn::sdtool;
  CLI::App app{"Inspect, check, scan, export, plot and generate ZARN SD recordings (.sd, .sd1).",
               "zarnsd"};
  app.set_version_flag("--version", std::string("zarnsd ") + kVersion);
  app.require_subcommand(1);
  const std::vector<Command> commands{
      addInfoCommand(app), addCheckCommand(app), addHeaderCommand(app), addExportCommand(app),
      addPlotCommand(app), addGenCommand(app),   addScanCommand(app)};
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error);
  }
  try {
    for (const Command& command : commands) {
      if (command.subcommand->parsed()) {
        return command.run();
      }
    }
  } catch (const ToolError& error) {
    reportError(error.file(), error.what());
  } catch (const std::exception& error) {
    reportError("", error.what());
  }
  return 1;
}
