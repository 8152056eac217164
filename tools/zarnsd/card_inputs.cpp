#include "card_inputs.h"

#include "commands.h"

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

CardWalk walkInputs(const CardInputs& inputs, bool& clean) {
  CardWalk walk = walkCard(inputs.paths, inputs.walk);
  for (const WalkProblem& problem : walk.problems) {
    reportError(problem.path, problem.what);
    clean = false;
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
