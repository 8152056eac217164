// What is on a card and how continuous it is: every recording with its instrument, start
// and end, then per instrument the recordings in time order and what lies between
// consecutive ones (gaps, overlaps, recordings inside another, exact duplicates, changes of
// rate or scales). Reads headers and sizes only; samples are read only to confirm duplicates.
//
// Times are int64 nanoseconds since 1970-01-01 00:00:00 UTC: a stored start (int32 seconds)
// is exact, sums and comparisons are exact integer arithmetic, and a duration records / rate
// is rounded once to the nearest nanosecond, far below half a sample period at any rate
// under 1 GHz. The start is the stored start time read as Unix seconds, negative ones
// included (the host receives 0 for those; `hostStartsAtZero` says so).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "card/check.h"
#include "card/sd_recording.h"
#include "card/time_corrections.h"
#include "common/continuity.h"
#include "common/time.h"

namespace zarn::sdtool {

enum class RecordingStatus { imported, refused, unreadable };

// Why an importable recording has no end time.
enum class NoEndTime {
  none,        // it has one
  badRate,     // the sample rate is 0, negative, NaN or infinite
  outOfRange,  // records / rate reaches beyond what the time axis holds (about 126 years)
};

struct CardRecording {
  RecordingFacts facts;
  Verdict verdict;  // what `check` says of it
  RecordingStatus status = RecordingStatus::unreadable;
  bool truncated = false;            // imported, and the file ends inside a record
  std::int16_t instrument = 0;       // as the host receives it (0 or less reads as 100)
  bool hostStartsAtZero = false;     // the stored start is negative (and not corrected)
  bool timeCorrected = false;        // a time correction gave its start, not the header
  std::int32_t hostStartTime = 0;    // the start the host receives (0 for a negative one)
  std::optional<Nanoseconds> start;  // every readable recording; the corrected one if given
  std::optional<Nanoseconds> end;    // start + records / rate
  NoEndTime noEnd = NoEndTime::none;
  std::optional<double> sampleRate;  // when finite and positive
  // Index of the recording with the same header and samples that is kept as the original:
  // the copy whose neighbours by name in its folder are its neighbours in time (the
  // instrument's own sequence, not a copy set apart in backup/), else the first in inventory
  // order (the earliest path).
  std::optional<std::size_t> duplicateOf;
  // Its time, or its position, cannot be right for its instrument (see card_outliers.h).
  bool timeSuspect = false;
  bool positionSuspect = false;
};

enum class EventKind {
  gap,          // `from` (end of data so far) to `to` (start of `after`)
  overlap,      // `from` (start of `after`) to `to` (end of data so far)
  contained,    // the span of `after` lies inside that of `before`
  duplicate,    // `after` has the header and samples of `before`
  rateChange,   // `after` runs at another rate than `before`
  scaleChange,  // `after` has other channel scales than `before`
  noEndTime,    // `after` has no end time and is left out of the continuity
  // With InventoryOptions::setSuspectsApart only:
  suspectTime,      // `after`'s time lies apart from its instrument's; left out of continuity
  suspectPosition,  // `after`'s position is none or lies far from its instrument's
};

// The names of a kind of event: for programs (JSON, and the words of the archive's lines)
// and the short label of a text report's line.
struct EventKindNames {
  const char* name;   // "gap", "overlap", "contained", "duplicate", "rateChange", ...
  const char* label;  // "gap", "overlap", "inside", "duplicate", "rate", ...
};
EventKindNames namesOf(EventKind kind);

// Data time over a span, in percent: none for an empty span.
std::optional<double> coveragePercent(Nanoseconds span, Nanoseconds gapTime);

// Indexes are into CardInventory::recordings. For gaps and overlaps `before` is the
// recording that reaches furthest so far, for changes the one just before in time.
struct ContinuityEvent {
  EventKind kind = EventKind::gap;
  std::size_t before = 0;
  std::size_t after = 0;
  Nanoseconds from = 0;
  Nanoseconds to = 0;
  double samples = 0;  // (to - from) at the sample rate of `before`; gaps and overlaps only
  Nanoseconds length() const { return to - from; }
};

struct InstrumentContinuity {
  std::int16_t instrument = 0;
  // The imported recordings of this instrument in inventory order, duplicates included.
  std::vector<std::size_t> recordings;
  std::vector<ContinuityEvent> events;  // in time order
  // Over the recordings with an end time that are not duplicates; empty when there is none.
  std::optional<Nanoseconds> firstSample;
  std::optional<Nanoseconds> endOfData;  // the latest end
  Nanoseconds gapTime = 0;               // sum of the gaps
  Nanoseconds span() const { return firstSample ? *endOfData - *firstSample : 0; }
  // Percent of the span that data covers; none for an empty span.
  std::optional<double> coveragePercent() const;
};

struct InventoryOptions {
  // Seconds; when absent, half the sample period of the recording before the gap or overlap.
  // Negative and NaN values count as 0, values over 1e9 s as 1e9 s.
  std::optional<double> toleranceSeconds;
  unsigned threads = 0;  // for hashing duplicate candidates; 0: every core
  // Report suspect recordings as events, and leave those whose time is suspect out of the
  // continuity (gaps, spans, coverage).
  bool setSuspectsApart = false;
  // Applied to every readable recording before anything is judged: its start, end, order,
  // continuity and suspects are those of the corrected start.
  const TimeCorrections* timeCorrections = nullptr;
};

struct CardInventory {
  // Sorted by instrument, start time, longer first, path; unreadable files last by path.
  std::vector<CardRecording> recordings;
  std::vector<InstrumentContinuity> instruments;  // by instrument number
};

// Never throws for a bad file: each one's status says what it is. Throws ToolError for a
// time correction that places a recording outside the range a start can hold.
CardInventory takeInventory(const std::vector<std::string>& paths, const InventoryOptions& options);

// The end of a recording of `records` at `sampleRate` from `start`, or why there is none.
struct RecordingEnd {
  std::optional<Nanoseconds> end;
  NoEndTime noEnd = NoEndTime::none;
};
RecordingEnd recordingEnd(Nanoseconds start, std::int32_t records, float sampleRate);

}  // namespace zarn::sdtool
