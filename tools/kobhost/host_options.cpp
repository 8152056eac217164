#include "host_options.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>

#include "fp_state.h"

namespace zarn::kobhost {
namespace {

constexpr char kDescription[] =
    "kobhost: a reference host for the ZARN import plug-in. It installs a table of host\n"
    "services, imports the named SD files as one batch, prints each progress message and\n"
    "can write what it received into a folder.\n"
    "Exit code: 0 the batch returned 0, 1 it returned 1, 2 usage or loading error (also\n"
    "an output folder that cannot take the run), 3 a floating-point trap, 4 the plug-in\n"
    "broke a rule of the host interface. The batch returns 0 even when no file imported:\n"
    "the last line, \"N file(s): I imported, B blank, R not imported\", tells.";

constexpr char kOutLayout[] =
    "Folder for what the host received: NNNN.header (the 2048-byte header of dataset NNNN,\n"
    "counted from 0001), NNNN.f32 (all its floats in delivery order), NNNN.blocks (n of each\n"
    "block, one a line), batch.txt (every call, progress message and result, in order).\n"
    "Checked before the batch: it is created when missing, and refused when it is a file,\n"
    "cannot be written, or holds an earlier run's files. Each file is written under a\n"
    "temporary name and renamed when complete";

// The longest list file read: far more names than a batch holds in practice, far less
// than a copy of /dev/zero would take.
constexpr std::uintmax_t kLongestListFile = 64u << 20;

// Names one a line, bytes as given; an empty line is an empty name. A final CR is dropped.
// Only a regular file is read (a FIFO without a writer would hang), and only when it is
// not longer than kLongestListFile; at most that many bytes are read even if it grows.
bool readListFile(const std::string& path, std::vector<std::string>& names, std::string& error) {
  std::error_code failure;
  const std::filesystem::file_status status = std::filesystem::status(path, failure);
  if (failure || !std::filesystem::exists(status)) {
    error = "cannot read the list file " + path + ": it does not exist";
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = "the list file " + path + " is not a regular file";
    return false;
  }
  const std::uintmax_t size = std::filesystem::file_size(path, failure);
  if (failure || size > kLongestListFile) {
    error = "the list file " + path + " is longer than " + std::to_string(kLongestListFile >> 20) +
            " MiB";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the list file " + path;
    return false;
  }
  std::string text(static_cast<std::size_t>(size), '\0');  // at most 64 MiB: checked above
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    names.push_back(line);
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return true;
}

// The folder part of a name, up to and including its last separator.
std::string folderOf(const std::string& name) {
  const std::size_t separator = name.find_last_of("/\\");
  return separator == std::string::npos ? std::string{} : name.substr(0, separator + 1);
}

// Without --dir, names that carry a folder are split as the host application passes
// them: the folder as the request's directory, the bare names as the files. The plug-in
// joins every name to one directory (".\\" when there is none), so "/abs/F.sd" alone would
// become "./abs/F.sd". Names in different folders cannot share one request.
bool splitFolderFromNames(HostOptions& options, std::string& error) {
  if (options.directory) {
    return true;
  }
  std::optional<std::string> shared;
  for (const std::string& name : options.names) {
    if (name.empty()) {
      continue;
    }
    const std::string folder = folderOf(name);
    if (shared && *shared != folder) {
      error = "the names are in different folders (" + *shared + ", " + folder +
              "); the host passes one folder a batch: give --dir, or one folder a run";
      return false;
    }
    shared = folder;
  }
  if (!shared || shared->empty()) {
    return true;
  }
  options.directory = *shared;
  for (std::string& name : options.names) {
    name.erase(0, name.empty() ? 0 : shared->size());
  }
  return true;
}

}  // namespace

void defineOptions(CLI::App& app, HostOptions& o) {
  app.add_option("names", o.names, "SD file names, joined to the directory by the plug-in");
  app.add_option("-d,--dir", o.directory,
                 "Source directory of the request (default: the names' folder, passed as the "
                 "host does with the bare names; null when they have none)");
  app.add_option("-l,--list", o.listFile,
                 "File of more names, one a line, passed byte for byte (UTF-8 names too); a "
                 "regular file of 64 MiB at most");
  app.add_option("-o,--out", o.outDir, kOutLayout);
  app.add_option("--plugin", o.pluginPath,
                 "Plug-in library to load (Windows; default: KOB.In.ZARN.dll beside kobhost)");
  app.add_option("--reply", o.script.reply,
                 "Text the host writes into BeginDataset's reply (each file's message)");
  app.add_option("--stop-at", o.script.stopAt, "The progress callback asks to stop at index K");
  app.add_option("--stop-answer", o.script.stopAnswer,
                 "What the callback answers at --stop-at (default 1; any but 0 means stop)");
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
  std::string error;
  if (!options.listFile.empty() && !readListFile(options.listFile, options.names, error)) {
    std::fprintf(stderr, "kobhost: %s\n", error.c_str());
    return 2;
  }
  options.givenNames = options.names;
  if (!splitFolderFromNames(options, error)) {
    std::fprintf(stderr, "kobhost: %s\n", error.c_str());
    return 2;
  }
  if (options.fpHostile && !hostileFpSupported()) {
    std::fprintf(stderr, "kobhost: --fp-hostile needs the 32-bit Windows build\n");
    return 2;
  }
  return std::nullopt;
}

}  // namespace zarn::kobhost
