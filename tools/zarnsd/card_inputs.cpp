#include "zarnsd/card_inputs.h"

#include <sys/stat.h>

#include <cerrno>

#include "zarnsd/io/error_report.h"

#include "zarnsd/commands.h"

namespace zarn::sdtool {

void addCardInputs(CLI::App& command, CardInputs& inputs) {
  command
      .add_option("PATH", inputs.paths,
                  "SD recordings (.sd, .sd1), or folders searched for them recursively")
      ->required();
  // One pattern an option, given as often as needed: the paths after it stay inputs.
  command
      .add_option("--include", inputs.walk.include,
                  "In folders, take only recordings whose name or path below the folder "
                  "matches this glob pattern (repeat for several)")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  command
      .add_option("--exclude", inputs.walk.exclude,
                  "In folders, leave out recordings whose name or path below the folder "
                  "matches this glob pattern (repeat for several)")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

namespace {

// Nothing stands at the path (a symlink to nothing included): the input is missing.
bool isMissing(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// The inputs a card is made of: a missing one is said and left out. Commands that answer
// file by file (keepInputOrder) keep it in its place and answer for it there.
std::vector<std::string> presentInputs(const CardInputs& inputs, bool& clean) {
  std::vector<std::string> present;
  for (const std::string& path : inputs.paths) {
    if (!isMissing(path)) {
      present.push_back(path);
    } else if (inputs.walk.keepInputOrder) {
      present.push_back(path);
      clean = false;
    } else {
      reportError(path, "no such file or folder");
      clean = false;
    }
  }
  return present;
}

}  // namespace

void addTimeCorrectionsOption(CLI::App& command, std::optional<std::string>& file) {
  command
      .add_option("--time-corrections", file,
                  "CSV table of corrected start times: header recording,offset,start; a "
                  "row a recording path or glob pattern with an offset in whole seconds or "
                  "the true start YYYY-MM-DDTHH:MM:SSZ (the files are not changed)")
      ->type_name("FILE");
}

CardWalk walkInputs(const CardInputs& inputs, bool& clean) {
  CardWalk walk = walkCard(presentInputs(inputs, clean), inputs.walk);
  const std::vector<std::string> none;
  for (const WalkProblem& problem : walk.problems) {
    reportError(problem.path, problem.what);
    clean = false;
  }
  // When nothing is found at all, the one line below says it for every folder.
  for (const std::string& folder : walk.recordings.empty() ? none : walk.emptyFolders) {
    reportError(folder, "holds no recording (.sd, .sd1)");
  }
  for (const std::string& folder : walk.recordings.empty() ? none : walk.filteredFolders) {
    reportError(folder, "holds no recording that --include and --exclude let through");
  }
  const std::int64_t plainOthers = walk.otherFiles - walk.appleDoubleFiles;
  std::string skipped;
  if (plainOthers > 0) {
    skipped = std::to_string(plainOthers) + (plainOthers == 1 ? " file" : " files") +
              " in folders skipped: not .sd or .sd1";
  }
  if (walk.appleDoubleFiles > 0) {
    skipped += (skipped.empty() ? "" : "; ") + std::to_string(walk.appleDoubleFiles) +
               (walk.appleDoubleFiles == 1 ? " macOS companion file" : " macOS companion files") +
               " (AppleDouble) skipped: no recordings";
  }
  if (!skipped.empty()) {
    reportError("", skipped);
  }
  if (walk.recordings.empty()) {
    reportError("", "no recordings (.sd, .sd1) found");
    clean = false;
  }
  return walk;
}

}  // namespace zarn::sdtool
