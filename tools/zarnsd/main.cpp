// zarnsd: inspect, check, scan, export, plot and generate SD recordings, with every number taken
// from the plug-in's own core.
#include <cstring>
#include <iostream>
#include <vector>

#include "common/tool_error.h"
#include "zarnsd/commands.h"
#include "zarnsd/io/error_report.h"
#include "zarnsd/io/output_file.h"
#include "zarnsd_version.h"

namespace zarn::sdtool {

namespace {

constexpr char kExitStatusFooter[] =
    "Exit status, for every command: 0 success; 1 a file would not import or the command\n"
    "failed; 2 a usage error (unknown command or option, bad value, an option that does not\n"
    "apply). Every error is one line on stderr starting with \"zarnsd: \".\n"
    "Outputs (-o) are written under a temporary name and renamed into place when complete;\n"
    "an existing file is replaced only with --force. -o - writes to standard output.";

std::string commandList(const std::vector<Command>& commands) {
  std::string list;
  for (const Command& command : commands) {
    list += (list.empty() ? "" : ", ") + command.subcommand->get_name();
  }
  return list;
}

// The first argument that is not an option, when it names no command.
const char* unknownCommand(int argc, char** argv, const std::vector<Command>& commands) {
  if (argc < 2 || argv[1][0] == '-') {
    return nullptr;
  }
  for (const Command& command : commands) {
    if (command.subcommand->get_name() == argv[1]) {
      return nullptr;
    }
  }
  return argv[1];
}

int usageError(const std::string& what, const std::string& helpCommand) {
  reportError("", what + " (see " + helpCommand + " --help)");
  return kExitUsage;
}

// Help and --version end with 0; every other parse error is a usage error.
int parseFailure(const CLI::App& app, const CLI::ParseError& error) {
  if (error.get_exit_code() == 0) {
    return app.exit(error);
  }
  std::string helpCommand = "zarnsd";
  for (const CLI::App* command : app.get_subcommands()) {
    helpCommand += " " + command->get_name();
  }
  return usageError(error.what(), helpCommand);
}

// The words of the command line joined by spaces, each quoted as a shell would need it.
std::string commandLineOf(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    const std::string word = argv[i];
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789_./=:,+-@%") == std::string::npos;
    std::string quoted = "'";
    for (const char c : word) {
      quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    line += (i == 0 ? "" : " ") + (plain ? word : quoted + "'");
  }
  return line;
}

int runCommand(const Command& command) {
  try {
    return command.run();
  } catch (const ReaderClosed&) {
    // The reader of standard output stopped early (`| head`): it had what it wanted.
    return kExitSuccess;
  } catch (const UsageError& error) {
    return usageError(error.what(), "zarnsd " + command.subcommand->get_name());
  } catch (const ToolError& error) {
    reportError(error.file(), error.what());
  } catch (const std::exception& error) {
    reportError("", error.what());
  }
  return kExitFailed;
}

}  // namespace
}  // namespace zarn::sdtool

int main(int argc, char** argv) {
  using namespace zarn::sdtool;
  CLI::App app{
      "Inspect, check, scan, export, plot, archive, verify and generate ZARN SD recordings (.sd, "
      ".sd1).",
      "zarnsd"};
  app.set_version_flag("--version", std::string("zarnsd ") + kVersion);
  app.require_subcommand(1);
  app.footer(kExitStatusFooter);
  const std::vector<Command> commands{
      addInfoCommand(app),       addCheckCommand(app),
      addHeaderCommand(app),     addExportCommand(app),
      addPlotCommand(app),       addGenCommand(app),
      addScanCommand(app),       addArchiveCommand(app, commandLineOf(argc, argv)),
      addQualityCommand(app),    addDayPlotCommand(app),
      addEnvelopeCommand(app),   addReportCommand(app),
      addStationXmlCommand(app), addVerifyCommand(app)};
  if (const char* unknown = unknownCommand(argc, argv, commands)) {
    return usageError(std::string("unknown command \"") + unknown + "\"; the commands are " +
                          commandList(commands),
                      "zarnsd");
  }
  if (argc < 2) {
    return usageError("no command given; the commands are " + commandList(commands), "zarnsd");
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return parseFailure(app, error);
  }
  for (const Command& command : commands) {
    if (command.subcommand->parsed()) {
      return runCommand(command);
    }
  }
  return kExitUsage;  // CLI11 requires one command, so this is not reached
}
