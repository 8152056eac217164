// The commands of zarnsd, each registered on the command line by its own function. A
// command's run returns the process exit status.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>

namespace zarn::sdtool {

struct Command {
  CLI::App* subcommand;
  std::function<int()> run;
};

// The help of -o and --force, the same for every command that writes a file.
inline constexpr char kOutputHelp[] =
    "The file to write; - for standard output. A device or FIFO is written in place";
inline constexpr char kForceHelp[] =
    "Replace an existing output file (without it an existing file is refused)";

// Each adds its subcommand to `app` and returns what runs it once the line is parsed.
Command addInfoCommand(CLI::App& app);
Command addCheckCommand(CLI::App& app);
Command addHeaderCommand(CLI::App& app);
Command addExportCommand(CLI::App& app);
Command addPlotCommand(CLI::App& app);
Command addGenCommand(CLI::App& app);
Command addScanCommand(CLI::App& app);
Command addQualityCommand(CLI::App& app);
Command addDayPlotCommand(CLI::App& app);
Command addEnvelopeCommand(CLI::App& app);
Command addReportCommand(CLI::App& app);
Command addVerifyCommand(CLI::App& app);
// `commandLine`: the whole command line, as the archive's catalogue records each run.
Command addArchiveCommand(CLI::App& app, const std::string& commandLine);
Command addStationXmlCommand(CLI::App& app);

// --unit and --scale-unit of the commands that write station metadata.
void addMetadataUnitOptions(CLI::App& command, std::optional<std::string>& unit,
                            std::optional<std::string>& scaleUnit);

}  // namespace zarn::sdtool
