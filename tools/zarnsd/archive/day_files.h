// The archive's day-file work: each day's samples of the card gathered per channel, merged
// with what the day file holds, conflicts said, the file rewritten whole when it changes; on
// every core within a memory budget, stopping at an interruption or at the first day file
// that cannot be written.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "card/card_inventory.h"
#include "catalogue/catalogue.h"
#include "common/parallel.h"
#include "common/temporary_files.h"
#include "zarnsd/archive/archive.h"
#include "zarnsd/archive/archive_plan.h"
#include "zarnsd/io/error_report.h"
#include "zarnsd/io/interrupt_watch.h"
#include "zarnsd/io/progress.h"

namespace zarn::sdtool {

// A day file by its stream ("NET.STA.LOC.CHA") and day.
using DayFileId = std::pair<std::string, DayNumber>;

// Thrown inside a worker when the run is to stop; what it was writing is left as it was.
struct Stopped {};

struct Job {
  const ArchiveOptions& options;
  const CardInventory& inventory;
  const InterruptWatch& interrupts;
  RunReports& reporter;
  // The archive's catalogue: where each stored trace's sample grid begins.
  catalogue::Catalogue& catalogue;
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> written{0};
  std::atomic<std::int64_t> unchanged{0};
  // Recordings a day could not be read from: their other days may be archived, not all.
  std::mutex unreadMutex{};
  std::set<std::string> unread{};
  // What the run put in place, for the catalogue once the run is done: the day files
  // written, the days every day file of which is as the run means it (written or unchanged),
  // and the recordings some of whose samples met the archive's differing ones.
  std::mutex doneMutex{};
  std::vector<catalogue::DayFileRecord> dayFiles{};
  std::set<std::size_t> completeDays{};
  std::set<std::size_t> conflicted{};
  // Runs some of whose samples lay off the archive's grid and were not archived: their
  // traces are known to the catalogue only through the day files.
  std::set<const Run*> offGrid{};
  // Day files the run is done with, whatever became of them, and those that could not be
  // written: after a stop, the others of the plan were not reached.
  std::mutex outcomeMutex{};
  std::set<DayFileId> settled{};
  std::set<DayFileId> failed{};
  // Where finished day files are handed to be put in place; set by runWorkers.
  HandedWork* commits = nullptr;
  // The bar of the whole job, in samples read and then written; set by runWorkers.
  Progress* progress = nullptr;
  // Bytes of samples held at once by the days merged in memory (a day that needs more is
  // merged alone); the days written as the card is read hold a few records a file.
  WorkBudget mergeMemory{std::int64_t{160} << 20};
  // Day files being written at once: the temporaries registry holds kMostTemporaries, a few
  // of them left for the run's other outputs.
  WorkBudget outputSlots{zarn::tools::kMostTemporaries - 8};

  void checkGoingOn() const {
    if (stop.load() || interrupts.interrupted()) {
      throw Stopped{};
    }
  }
};

// Days are worked on on every core, each day file written as the card is read where the card
// only adds to it, merged in memory within the budget otherwise; a stop (interruption, or a failure
// no day file explains) leaves the days not yet begun.
void runWorkers(const std::vector<DayUnit>& units, Job& job);

// After a run that stopped before its end: one line on stderr per stream whose day files are
// not complete (those that could not be written, those not reached), then the counts on
// stdout in place of the summary of a whole run.
void reportStoppedRun(const std::vector<DayUnit>& units, Job& job);

}  // namespace zarn::sdtool
