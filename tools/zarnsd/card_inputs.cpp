#include "zarnsd/card_inputs.h"
#include "zarnsd/io/error_report.h"

#include "zarnsd/commands.h"

namespace zarn::sdtool {

void addCardInputs(CLI::App& command, CardInputs& inputs) {
  command
      .add_option("PATH", inputs.paths,
                  "SD recordings (.sd, .sd1), or folders searched for them recursively")
      ->required();
  command.add_option("--include", inputs.walk.include,
                     "In folders, take only recordings whose name or path below the folder "
                     "matches one of these glob patterns");
  command.add_option("--exclude", inputs.walk.exclude,
                     "In folders, leave out recordings whose name or path below the folder "
                     "matches one of these glob patterns");
}

CardWalk walkInputs(const CardInputs& inputs, bool& clean) {
  CardWalk walk = walkCard(inputs.paths, inputs.walk);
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
  if (walk.otherFiles > 0) {
    reportError("", std::to_string(walk.otherFiles) + (walk.otherFiles == 1 ? " file" : " files") +
                        " in folders skipped: not .sd or .sd1");
  }
  if (walk.recordings.empty()) {
    reportError("", "no recordings (.sd, .sd1) found");
    clean = false;
  }
  return walk;
}

}  // namespace zarn::sdtool
