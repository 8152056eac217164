// One station-day of a card against the archive's day files: each card sample of the day is
// looked up in its stream's day file at its time. It is there when a trace of the file holds
// the same value at that time (the float's bits in a float32 trace, the stored count in a
// Steim-2 one), whatever else the file holds beside it: a second copy of an overlap, or
// samples of other cards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "card/card_inventory.h"
#include "common/parallel.h"
#include "common/time.h"
#include "zarnsd/archive/archive_plan.h"

namespace zarn::sdtool {

// Samples of one kind: how many, the times of the first and the last.
struct SampleSpan {
  std::int64_t samples = 0;
  MicroTime first = 0;
  MicroTime last = 0;
  void add(const SampleSpan& other);
};

struct StreamFindings {
  SampleSpan missing;    // no trace of the day file has a sample at that time
  SampleSpan different;  // a trace has one there, with another value
};

struct DayFileProblem {
  std::string path;
  std::string what;
};

struct RecordingProblem {
  std::size_t recording = 0;  // into the inventory
  std::string what;
};

struct DayCheck {
  // By recording (into the inventory), then stream NET.STA.LOC.CHA; only what is not there.
  std::map<std::size_t, std::map<std::string, StreamFindings>> findings;
  std::vector<DayFileProblem> dayFiles;  // day files that do not read: nothing is found in them
  std::vector<RecordingProblem> unread;  // recordings whose samples of the day could not be read
};

// The day is first checked as the card and its day files are read, a few records held; only
// a day where something is not found whole is checked again holding its day files, within
// `memory` (bytes of samples held at once; a larger day is checked alone).
DayCheck checkDay(const DayUnit& unit, const CardInventory& inventory, const std::string& root,
                  WorkBudget& memory);

}  // namespace zarn::sdtool
