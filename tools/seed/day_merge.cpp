#include "seed/day_merge.h"

#include "common/continuity.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace zarn::sdtool {
namespace {

std::int64_t length(const DayTrace& trace) {
  return static_cast<std::int64_t>(trace.samples.size());
}

std::int64_t length(const TraceSpan& span) {
  return span.samples;
}

// The index in `trace` of the sample at `time` when `time` lies on the trace's sample grid
// (within half a sample), whether or not the trace reaches it.
std::optional<std::int64_t> gridIndex(const TraceSpan& trace, MicroTime time) {
  const double offset = static_cast<double>(time - trace.start) * trace.sampleRate /
                        static_cast<double>(kMicrosecondsPerSecond);
  const auto index = static_cast<std::int64_t>(std::llround(offset));
  const MicroTime onGrid = spanSampleTime(trace, index);
  if (jointOf(stepOfMicroseconds(time - onGrid), halfSamplePeriod(trace.sampleRate)) ==
      Joint::continues) {
    return index;
  }
  return std::nullopt;
}

// The first index of `trace` whose sample lies at or after `time`, within [0, length].
std::int64_t firstIndexFrom(const TraceSpan& trace, MicroTime time) {
  const std::int64_t index =
      firstSampleFrom(trace.origin, trace.sampleRate, trace.firstSample + length(trace), time);
  return std::max<std::int64_t>(index - trace.firstSample, 0);
}

// The samples [from, to) of `trace` as a trace of their own, on the same trace's grid.
DayTrace slice(const DayTrace& trace, std::int64_t from, std::int64_t to) {
  DayTrace part{traceSampleTime(trace, from), trace.sampleRate, {}, trace.origin,
                trace.firstSample + from,     trace.source};
  part.samples.assign(trace.samples.begin() + from, trace.samples.begin() + to);
  return part;
}

// `trace` without its samples [from, to): none, one or two traces.
void keepOutside(const DayTrace& trace, std::int64_t from, std::int64_t to,
                 std::vector<DayTrace>& into) {
  if (from > 0) {
    into.push_back(slice(trace, 0, from));
  }
  if (to < length(trace)) {
    into.push_back(slice(trace, to, length(trace)));
  }
}

struct Overlap {
  std::int64_t from = 0;  // indexes into the later-compared trace `card`
  std::int64_t to = 0;
  std::int64_t offset = 0;  // index in `held` of card's sample `from` minus `from`
  bool aligned = false;
};

MicroTime spanEnd(const TraceSpan& span) {
  return spanSampleTime(span, span.samples);
}

// Where `card` overlaps `held` in time; to == from when it does not.
Overlap overlapOf(const TraceSpan& held, const TraceSpan& card) {
  Overlap overlap;
  overlap.from = firstIndexFrom(card, held.start);
  overlap.to = firstIndexFrom(card, spanEnd(held));
  if (overlap.to <= overlap.from) {
    overlap.to = overlap.from;
    return overlap;
  }
  if (held.sampleRate == card.sampleRate) {
    if (const auto index = gridIndex(held, spanSampleTime(card, overlap.from))) {
      overlap.aligned = true;
      overlap.offset = *index - overlap.from;
    }
  }
  return overlap;
}

// Card samples in the overlap that differ from the held ones (all of them when the two do
// not share a sample grid): how many, the first and the last.
struct Differing {
  std::int64_t count = 0;
  std::int64_t first = 0;  // indexes into `card`
  std::int64_t last = 0;
};

Differing differing(const DayTrace& held, const DayTrace& card, const Overlap& overlap) {
  if (!overlap.aligned) {
    return {overlap.to - overlap.from, overlap.from, overlap.to - 1};
  }
  Differing found;
  for (std::int64_t i = overlap.from; i < overlap.to; ++i) {
    const std::int64_t at = i + overlap.offset;
    if (at < 0 || at >= length(held) ||
        held.samples[static_cast<std::size_t>(at)] != card.samples[static_cast<std::size_t>(i)]) {
      found.first = found.count == 0 ? i : found.first;
      found.last = i;
      ++found.count;
    }
  }
  return found;
}

// Whether one of `traces` holds `value` at `time`, on its grid at `rate`.
bool holdsAt(const std::vector<DayTrace>& traces, double rate, MicroTime time, SampleWord value) {
  return std::any_of(traces.begin(), traces.end(), [&](const DayTrace& trace) {
    if (trace.sampleRate != rate) {
      return false;
    }
    const auto index = gridIndex(spanOf(trace), time);
    return index && *index >= 0 && *index < length(trace) &&
           trace.samples[static_cast<std::size_t>(*index)] == value;
  });
}

// The samples of `trace` not taken, as traces of their own.
void keepUntaken(const DayTrace& trace, const std::vector<bool>& taken,
                 std::vector<DayTrace>& into) {
  std::int64_t i = 0;
  while (i < length(trace)) {
    if (taken[static_cast<std::size_t>(i)]) {
      ++i;
      continue;
    }
    std::int64_t end = i;
    while (end < length(trace) && !taken[static_cast<std::size_t>(end)]) {
      ++end;
    }
    into.push_back(slice(trace, i, end));
    i = end;
  }
}

// Card samples in an overlap with a held trace: those the archive holds already (in this
// trace or another) are taken; where the held sample is the card's own other copy of that
// time (the card's own overlap, kept as both copies), the card's sample stays to be added
// beside it; any other difference is a conflict, replaced only when asked.
class OverlapJudge {
 public:
  OverlapJudge(std::vector<DayTrace>& stored, const std::vector<DayTrace>& card, bool replace)
      : stored_(stored), card_(card), replace_(replace) {}

  // Marks `taken` and returns the differing samples of `trace` over `held`.
  Differing judge(DayTrace& held, const DayTrace& trace, const Overlap& overlap,
                  std::vector<bool>& taken, bool& changed) {
    Differing found;
    for (std::int64_t i = overlap.from; i < overlap.to; ++i) {
      if (taken[static_cast<std::size_t>(i)]) {
        continue;  // judged against another held trace
      }
      const std::int64_t at = i + overlap.offset;
      const SampleWord value = trace.samples[static_cast<std::size_t>(i)];
      const MicroTime time = traceSampleTime(trace, i);
      const bool onHeld = at >= 0 && at < length(held);
      if (onHeld && held.samples[static_cast<std::size_t>(at)] == value) {
        taken[static_cast<std::size_t>(i)] = true;
        continue;
      }
      if (holdsAt(stored_, trace.sampleRate, time, value)) {
        taken[static_cast<std::size_t>(i)] = true;
        continue;
      }
      if (onHeld &&
          holdsAt(card_, trace.sampleRate, time, held.samples[static_cast<std::size_t>(at)])) {
        continue;
      }
      found.first = found.count == 0 ? i : found.first;
      found.last = i;
      ++found.count;
      taken[static_cast<std::size_t>(i)] = true;
      if (replace_ && onHeld) {
        held.samples[static_cast<std::size_t>(at)] = value;
        changed = true;
      }
    }
    return found;
  }

 private:
  std::vector<DayTrace>& stored_;
  const std::vector<DayTrace>& card_;
  bool replace_;
};

// The card's traces with what the archive already holds taken out.
std::vector<DayTrace> withoutStored(std::vector<DayTrace>& stored, std::vector<DayTrace> card,
                                    bool replace, MergedDay& merged) {
  std::vector<std::vector<bool>> taken;
  for (const DayTrace& trace : card) {
    taken.emplace_back(static_cast<std::size_t>(length(trace)), false);
  }
  OverlapJudge judge(stored, card, replace);
  for (DayTrace& held : stored) {
    for (std::size_t t = 0; t < card.size(); ++t) {
      const DayTrace& trace = card[t];
      const Overlap overlap = overlapOf(spanOf(held), spanOf(trace));
      if (overlap.to == overlap.from) {
        continue;
      }
      // Off the archive's grid the card's samples would not stand in for the archive's:
      // the archive's stay, whatever is asked.
      const Differing differ = overlap.aligned
                                   ? judge.judge(held, trace, overlap, taken[t], merged.changed)
                                   : differing(held, trace, overlap);
      if (!overlap.aligned) {
        std::fill(taken[t].begin() + overlap.from, taken[t].begin() + overlap.to, true);
      }
      if (differ.count > 0) {
        merged.conflicts.push_back(
            {traceSampleTime(trace, differ.first), traceSampleTime(trace, differ.last),
             differ.count, !overlap.aligned, trace.sampleRate, held.sampleRate, trace.source});
      }
    }
  }
  std::vector<DayTrace> remaining;
  for (std::size_t t = 0; t < card.size(); ++t) {
    keepUntaken(card[t], taken[t], remaining);
  }
  return remaining;
}

// Card traces with the samples an earlier card trace already has at the same times taken
// out; differing ones stay as an overlap.
std::vector<DayTrace> withoutRepeats(std::vector<DayTrace> card) {
  std::sort(card.begin(), card.end(),
            [](const DayTrace& a, const DayTrace& b) { return a.start < b.start; });
  std::vector<DayTrace> kept;
  for (DayTrace& trace : card) {
    std::vector<DayTrace> pieces{std::move(trace)};
    for (const DayTrace& earlier : kept) {
      std::vector<DayTrace> next;
      for (DayTrace& piece : pieces) {
        const Overlap overlap = overlapOf(spanOf(earlier), spanOf(piece));
        if (overlap.to > overlap.from && differing(earlier, piece, overlap).count == 0) {
          keepOutside(piece, overlap.from, overlap.to, next);
        } else {
          next.push_back(std::move(piece));
        }
      }
      pieces = std::move(next);
    }
    for (DayTrace& piece : pieces) {
      kept.push_back(std::move(piece));
    }
  }
  return kept;
}

std::vector<DayTrace> joined(std::vector<DayTrace> traces) {
  std::stable_sort(traces.begin(), traces.end(),
                   [](const DayTrace& a, const DayTrace& b) { return a.start < b.start; });
  std::vector<DayTrace> result;
  for (DayTrace& trace : traces) {
    if (trace.samples.empty()) {
      continue;
    }
    if (!result.empty() && continuesInto(spanOf(result.back()), spanOf(trace))) {
      result.back().samples.insert(result.back().samples.end(), trace.samples.begin(),
                                   trace.samples.end());
    } else {
      result.push_back(std::move(trace));
    }
  }
  return result;
}

}  // namespace

TraceSpan spanOf(const DayTrace& trace) {
  return {trace.start, trace.sampleRate, length(trace), trace.origin, trace.firstSample};
}

MicroTime spanSampleTime(const TraceSpan& span, std::int64_t index) {
  return sampleTime(span.origin, span.firstSample + index, span.sampleRate);
}

MicroTime traceSampleTime(const DayTrace& trace, std::int64_t index) {
  return spanSampleTime(spanOf(trace), index);
}

bool continuesInto(const TraceSpan& before, const TraceSpan& after) {
  return before.sampleRate == after.sampleRate &&
         jointOf(stepOfMicroseconds(after.start - spanEnd(before)),
                 halfSamplePeriod(before.sampleRate)) == Joint::continues;
}

bool mergeOnlyAppends(const std::vector<TraceSpan>& stored,
                      const std::vector<TraceSpan>& incoming) {
  std::vector<TraceSpan> all = stored;
  all.insert(all.end(), incoming.begin(), incoming.end());
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      // The merge sorts by start, the archive's first where two begin together.
      if (all[j].start < all[i].start) {
        return false;
      }
      const Overlap overlap = overlapOf(all[i], all[j]);
      if (overlap.to > overlap.from) {
        return false;
      }
    }
  }
  return true;
}

namespace {

bool anyOverlap(const std::vector<TraceSpan>& spans) {
  for (std::size_t i = 0; i < spans.size(); ++i) {
    for (std::size_t j = i + 1; j < spans.size(); ++j) {
      const Overlap forward = overlapOf(spans[i], spans[j]);
      const Overlap backward = overlapOf(spans[j], spans[i]);
      if (forward.to > forward.from || backward.to > backward.from) {
        return true;
      }
    }
  }
  return false;
}

// The index in `held` of `card`'s first sample when the merge compares every sample of
// `card` with one of `held`'s: all of them within its times, on its grid, at its samples.
std::optional<std::int64_t> placeWithin(const TraceSpan& held, const TraceSpan& card) {
  if (held.sampleRate != card.sampleRate || card.samples < 1) {
    return std::nullopt;
  }
  const Overlap overlap = overlapOf(held, card);
  if (overlap.from != 0 || overlap.to != card.samples || !overlap.aligned || overlap.offset < 0 ||
      overlap.offset + card.samples > held.samples) {
    return std::nullopt;
  }
  return overlap.offset;
}

// Whether any of `card`'s samples lies within the times of a trace of `stored` but `held`.
bool meetsAnother(const std::vector<TraceSpan>& stored, const TraceSpan& held,
                  const TraceSpan& card) {
  return std::any_of(stored.begin(), stored.end(), [&](const TraceSpan& other) {
    const Overlap overlap = overlapOf(other, card);
    return &other != &held && overlap.to > overlap.from;
  });
}

}  // namespace

std::optional<std::vector<ArchivePlace>> placesInArchive(const std::vector<TraceSpan>& stored,
                                                         const std::vector<TraceSpan>& incoming) {
  if (anyOverlap(stored) || anyOverlap(incoming)) {
    return std::nullopt;
  }
  std::vector<ArchivePlace> places;
  ArchivePlace reached = 0;
  for (const TraceSpan& card : incoming) {
    std::optional<ArchivePlace> place;
    ArchivePlace before = 0;  // the samples of the traces before in the file
    for (const TraceSpan& held : stored) {
      if (const auto index = placeWithin(held, card)) {
        if (meetsAnother(stored, held, card)) {
          return std::nullopt;
        }
        place = before + *index;
        break;
      }
      before += held.samples;
    }
    if (!place || *place < reached) {
      return std::nullopt;
    }
    places.push_back(*place);
    reached = *place + card.samples;
  }
  return places;
}

MicroTime traceEnd(const DayTrace& trace) {
  return spanEnd(spanOf(trace));
}

MergedDay mergeDay(std::vector<DayTrace> stored, std::vector<DayTrace> incoming, bool replace) {
  MergedDay merged;
  std::vector<DayTrace> added =
      withoutStored(stored, withoutRepeats(std::move(incoming)), replace, merged);
  for (const DayTrace& trace : added) {
    merged.changed = merged.changed || !trace.samples.empty();
  }
  std::move(added.begin(), added.end(), std::back_inserter(stored));
  merged.traces = joined(std::move(stored));
  return merged;
}

}  // namespace zarn::sdtool
