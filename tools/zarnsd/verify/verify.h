// `zarnsd verify`: proves that a card is in an archive before it is wiped. The card is
// planned as `archive` plans it (the same walk, inventory, runs and codes), then every sample
// of every importable recording is looked up in the archive's day files at its time.
#pragma once

#include "zarnsd/archive/archive.h"

namespace zarn::sdtool {

// Takes of the archive's options the inputs, the root, the codes (or station table), the
// sensor, the tolerance and the threads. Returns 0 when every sample of every recording is
// in the archive (the card may be wiped), 1 when any is missing or different, a recording is
// not archived or could not be read, or a day file does not read (each said). Throws
// ToolError for options or a station table that make no plan, or a root that is no folder.
int verifyCard(const ArchiveOptions& options);

}  // namespace zarn::sdtool
