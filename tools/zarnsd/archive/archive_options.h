// The options that say which recordings go into the archive and under which codes, shared by
// `archive` and by `verify`, which must plan a card exactly as the archive did.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "card/card_inventory.h"
#include "zarnsd/archive/archive.h"

namespace zarn::sdtool {

// Adds (in the program, beside the commands) the code options (--network, --station, --location,
// --channels, --sensor, --stations), --tolerance, --time-corrections and
// --take-suspects to `command`.
void addArchivePlanOptions(CLI::App& command, ArchiveOptions& options);

// Throws UsageError for a code on the command line that is none, before any work (with a
// station table the three station codes come from it, checked as it is read).
void checkOptionCodes(const ArchiveOptions& options);

// The inventory of the card's recordings as the archive takes it, by the options.
CardInventory archiveInventory(const std::vector<std::string>& recordings,
                               const ArchiveOptions& options);

}  // namespace zarn::sdtool
