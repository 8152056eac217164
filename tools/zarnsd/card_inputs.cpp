#include "zarnsd/card_inputs.h"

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
  for (const WalkProblem& problem : walk.problems) {
    reportError(problem.path, problem.what);
    clean = false;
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
