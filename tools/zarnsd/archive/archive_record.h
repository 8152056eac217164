// What a run records in the archive's catalogue once its day files are in place: the traces
// of the runs whose every day file is as the run means it, the day files it wrote, and every
// recording it was given with what became of it. A recording some of whose days could not be
// written is left out: the catalogue says only what the day files hold.
#pragma once

#include <vector>

#include "card/card_inventory.h"
#include "catalogue/catalogue.h"
#include "zarnsd/archive/archive.h"
#include "zarnsd/archive/archive_plan.h"
#include "zarnsd/archive/day_files.h"
#include "zarnsd/io/error_report.h"

namespace zarn::sdtool {

struct RunResults {
  const std::vector<Run>& runs;
  const std::vector<DayUnit>& days;
  const CardInventory& inventory;
  const Job& job;
  const ArchiveOptions& options;
};

// Stages and commits it all in one transaction. A catalogue that cannot take it is said, and
// fails the run: the day files stand, and the next run reads them anew.
void recordRun(catalogue::Catalogue& catalogue, catalogue::RunId run, const RunResults& results,
               RunReports& reporter);

}  // namespace zarn::sdtool
