#include "host_options.h"

#include <CLI/CLI.hpp>
#include <fstream>

#include "fp_state.h"

namespace zarn::kobhost {
namespace {

constexpr char kDescription[] =
    "kobhost: a reference host for the ZARN import plug-in. It installs a table of host\n"
    "services, imports the named SD files as one batch, prints each progress message and\n"
    "can write what it received into a folder.\n"
    "Exit code: 0 the batch returned 0, 1 it returned 1, 2 usage or loading error,\n"
    "3 a floating-point trap, 4 the plug-in broke a rule of the host interface.";

constexpr char kOutLayout[] =
    "Folder for what the host received: NNNN.header (the 2048-byte header of dataset NNNN,\n"
    "counted from 0001), NNNN.f32 (all its floats in delivery order), NNNN.blocks (n of each\n"
    "block, one a line), batch.txt (every call, progress message and result, in order)";

// Names one a line, bytes as given; an empty line is an empty name. A final CR is dropped.
bool readListFile(const std::string& path, std::vector<std::string>& names) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    names.push_back(line);
  }
  return true;
}

}  // namespace

void defineOptions(CLI::App& app, HostOptions& o) {
  app.add_option("names", o.names, "SD file names, joined to the directory by the plug-in");
  app.add_option("-d,--dir", o.directory, "Source directory of the request (default: null)");
  app.add_option("-l,--list", o.listFile,
                 "File of more names, one a line, passed byte for byte (UTF-8 names too)");
  app.add_option("-o,--out", o.outDir, kOutLayout);
  app.add_option("--plugin", o.pluginPath,
                 "Plug-in library to load (Windows; default: KOB.In.ZARN.dll beside kobhost)");
  app.add_option("--reply", o.script.reply,
                 "Text the host writes into BeginDataset's reply (each file's message)");
  app.add_option("--stop-at", o.script.stopAt, "The progress callback asks to stop at index K");
  app.add_option("--fail-dataset", o.script.failDataset,
                 "BeginDataset fails for the K-th dataset of the batch");
  app.add_option("--fail-block", o.script.failBlock,
                 "WriteBlock fails for the K-th block of the batch");
  app.add_option("--batch-result", o.script.batchResult, "Value GetBatchResult answers");
  app.add_option("--procedures", o.procedureCount, "Entries of the table handed to KOB_Init")
      ->check(CLI::Range(0, 1000));
  app.add_flag("--no-callback", o.noCallback, "The request carries no progress callback");
  app.add_flag("--no-result", o.noResult, "The request asks for no batch result");
  app.add_flag("--fp-hostile", o.fpHostile,
               "Windows: run the plug-in with invalid, divide-by-zero and overflow exceptions "
               "unmasked and rounding toward zero");
  app.add_flag("--fp-trap-probe", o.fpTrapProbe,
               "With --fp-hostile: divide by zero before calling the plug-in, to show that "
               "the state traps (exit code 3)");
  app.add_flag("--info", o.showInfo, "Print the plug-in's description record");
  app.add_flag(
      "-q,--quiet", [&o](std::int64_t) { o.script.echoProgress = false; },
      "Do not print the progress messages");
}

std::optional<int> parseOptions(int argc, char** argv, HostOptions& options) {
  CLI::App app{kDescription, "kobhost"};
  defineOptions(app, options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : 2;
  }
  options.script.writeReply = app.count("--reply") > 0;
  options.script.keepData = !options.outDir.empty();
  if (!options.listFile.empty() && !readListFile(options.listFile, options.names)) {
    std::fprintf(stderr, "kobhost: cannot read the list file %s\n", options.listFile.c_str());
    return 2;
  }
  if (options.fpHostile && !hostileFpSupported()) {
    std::fprintf(stderr, "kobhost: --fp-hostile needs the 32-bit Windows build\n");
    return 2;
  }
  return std::nullopt;
}

}  // namespace zarn::kobhost
