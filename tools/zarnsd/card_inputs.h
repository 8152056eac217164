// The inputs of the commands that take recordings: files and folders, with the
// --include/--exclude patterns that pick recordings inside folders.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "card/card_walk.h"

namespace zarn::sdtool {

struct CardInputs {
  std::vector<std::string> paths;
  WalkOptions walk;
};

// Adds the PATH... positional and the two pattern options (one pattern each, repeatable) to
// `command`; every command that takes recordings takes them so. Commands that list file by
// file (info, check) set inputs.walk.keepInputOrder.
void addCardInputs(CLI::App& command, CardInputs& inputs);

// Walks the inputs and says on stderr what it skipped: a line for each input that does not
// exist (`PATH: no such file or folder`; info and check, which answer file by file, answer
// for it in its place instead), a line for each folder it could not
// search and, when others hold recordings, for each folder named that holds none; one for the
// count of other files, one when nothing was found. `clean` turns false
// when an input is missing, a folder could not be searched or nothing was found. A command
// that finds nothing at all reports nothing more (no empty report, no summary): status 1.
CardWalk walkInputs(const CardInputs& inputs, bool& clean);

// Adds --time-corrections FILE, the table of corrected starts that scan, archive and export
// read alike (see card/time_corrections.h).
void addTimeCorrectionsOption(CLI::App& command, std::optional<std::string>& file);

}  // namespace zarn::sdtool
