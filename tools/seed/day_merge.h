// One stream's day: what an archive's day file holds merged with what a card brings. Samples
// equal to those already there are not added twice; samples that differ from them are
// conflicts, and the archive's are kept unless the card's are to replace them. Traces that
// continue one another within half a sample are joined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "seed/mseed_records.h"

namespace zarn::sdtool {

struct DayTrace {
  MicroTime start = 0;
  double sampleRate = 0;
  std::vector<SampleWord> samples;
  // The trace the samples belong to, which may have begun on an earlier day: its first
  // sample's time and the index in it of samples[0], so that the records' starts are those of
  // the whole trace. A trace read from a day file begins there: `start`, index 0.
  MicroTime origin = 0;
  std::int64_t firstSample = 0;
  // The caller's mark of where the samples came from, kept by every piece of the trace and
  // named by the conflicts it meets.
  std::int64_t source = -1;
};

// A trace by where its samples lie alone, as DayTrace places them.
struct TraceSpan {
  MicroTime start = 0;
  double sampleRate = 0;
  std::int64_t samples = 0;
  MicroTime origin = 0;
  std::int64_t firstSample = 0;
};

TraceSpan spanOf(const DayTrace& trace);

// The time of sample `index` of `trace`, counted from the first sample of the trace it
// belongs to.
MicroTime traceSampleTime(const DayTrace& trace, std::int64_t index);
MicroTime spanSampleTime(const TraceSpan& span, std::int64_t index);

// Whether `after` continues `before` within half a sample at the same rate: the merge joins
// the two into one trace on `before`'s grid.
bool continuesInto(const TraceSpan& before, const TraceSpan& after);

// Whether merging `incoming` (in the order given) into `stored` (in file order) only lays the
// card's traces after the archive's: no trace of either meets a sample time another covers,
// and each list is in time order with every stored trace before every incoming one. The
// merged day is then every trace in that order, joined where one continues the other, and
// can be written as its samples arrive.
bool mergeOnlyAppends(const std::vector<TraceSpan>& stored, const std::vector<TraceSpan>& incoming);

// Where a card trace lies among the archive's traces, on their samples in file order: the
// index of its first sample when the traces of the day file are counted one after another.
using ArchivePlace = std::int64_t;

// Where each of `incoming` (in the order given) lies within `stored` (in file order), when
// every card trace lies wholly within one archive trace at the same rate on its sample grid,
// the places follow one another in file order, and neither list holds traces that overlap one
// another: then the merge changes nothing and meets no conflict exactly when every card
// sample equals the archive's at its place, which can be checked as both are read. None
// otherwise.
std::optional<std::vector<ArchivePlace>> placesInArchive(const std::vector<TraceSpan>& stored,
                                                         const std::vector<TraceSpan>& incoming);

// Samples of the card that differ from the archive's at the same times: the first and the
// last differing sample's times. Off the archive's grid (another rate, or samples between
// the archive's) every card sample of the overlap conflicts and is never merged or replaced.
struct DayConflict {
  MicroTime from = 0;
  MicroTime to = 0;
  std::int64_t samples = 0;
  bool offGrid = false;
  double cardRate = 0;
  double heldRate = 0;
  std::int64_t cardSource = -1;  // the card trace's source
};

struct MergedDay {
  std::vector<DayTrace> traces;  // by start time
  bool changed = false;          // whether the day differs from the archive's
  std::vector<DayConflict> conflicts;
};

// `stored`: the archive's traces; `incoming`: the card's. Incoming traces that overlap one
// another with equal samples are merged; with different samples both stay (an overlap).
// `replace` takes the card's differing samples on the archive's grid; nothing else of the
// archive is ever dropped. Where the archive's sample is one the card itself holds at that time
// (the card's own overlap, both copies archived), the card's other copy is no conflict: it is
// added beside it and never replaces it.
MergedDay mergeDay(std::vector<DayTrace> stored, std::vector<DayTrace> incoming, bool replace);

// The end of a trace: the time its next sample would have.
MicroTime traceEnd(const DayTrace& trace);

}  // namespace zarn::sdtool
