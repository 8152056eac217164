/*
 * Turns a list of paths into an inventory: files are inspected in parallel, start corrections
 * applied, the recordings sorted, and then duplicates, suspects and continuity worked out in that
 * order. Duplicates and events name recordings by index, so the vector must not be reordered after
 * the sort. Suspect marking skips duplicates, and continuity reads both marks. The continuity walk
 * passes once over an instrument's imported recordings in start order, carrying the furthest end
 * so far and writing events, gap time and span into that instrument's result.
 */
#include "card/card_inventory.h"

#include "common/parallel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <string>
#include <tuple>
#include <utility>

#include "card/card_outliers.h"
#include "card/content_digest.h"
#include "import/header_population.h"

namespace zarn::sdtool {
namespace {

// Durations beyond this many seconds have no end on the axis: a start within the int32
// range plus this stays well inside int64 nanoseconds (6.2e18 of 9.2e18).
constexpr double kLongestDurationSeconds = 4e9;

CardRecording describe(RecordingFacts facts) {
  CardRecording recording;
  // Judged before the facts are moved away; from then on only the moved-to member may be read,
  // through f.
  recording.verdict = judgeRecording(facts);
  recording.facts = std::move(facts);
  const RecordingFacts& f = recording.facts;
  // An unreadable file keeps the defaults, with no start and no end, and the later steps use the
  // missing start or the status to pass over it.
  if (f.readability != Readability::readable) {
    recording.status = RecordingStatus::unreadable;
    return recording;
  }
  recording.status =
      recording.verdict.imports ? RecordingStatus::imported : RecordingStatus::refused;
  // A cut last record matters only where records are imported.
  recording.truncated = recording.status == RecordingStatus::imported && f.ignoredBytes > 0;
  recording.instrument = f.sdHeader.instrumentNumber();
  const std::int32_t stored = f.sdHeader.startTime();
  recording.hostStartTime = hostStartTime(f.sdHeader);
  recording.hostStartsAtZero = recording.hostStartTime != stored;
  // Widened to 64 bits before multiplying, since seconds times 1e9 would overflow an int32.
  recording.start = Nanoseconds{stored} * kNanosecondsPerSecond;
  const float rate = f.sdHeader.sampleRate();
  // A rate that fails this leaves sampleRate empty, which later gives a default tolerance of 0 and
  // sample counts of 0.
  if (std::isfinite(rate) && rate > 0) {
    recording.sampleRate = rate;
  }
  // A refused recording keeps its start but gets no end, and it stays out of the continuity lists.
  if (recording.status == RecordingStatus::imported) {
    const RecordingEnd end = recordingEnd(*recording.start, f.recordCount, rate);
    recording.end = end.end;
    recording.noEnd = end.noEnd;
  }
  return recording;
}

// The corrected start stands for the stored one wherever the card model uses a start.
void applyCorrection(CardRecording& recording, const TimeCorrections& corrections) {
  if (recording.status == RecordingStatus::unreadable) {
    return;
  }
  const RecordingFacts& f = recording.facts;
  const std::optional<std::int32_t> start =
      correctedStart(corrections, f.path, f.sdHeader.startTime());
  if (!start) {
    return;
  }
  recording.timeCorrected = true;
  recording.hostStartTime = *start;
  recording.hostStartsAtZero = false;
  recording.start = Nanoseconds{*start} * kNanosecondsPerSecond;
  // The end was computed from the stored start, so it has to be worked out again from the
  // corrected one.
  if (recording.status == RecordingStatus::imported) {
    const RecordingEnd end = recordingEnd(*recording.start, f.recordCount, f.sdHeader.sampleRate());
    recording.end = end.end;
    recording.noEnd = end.noEnd;
  }
}

// Inventory order: instrument, start, longer first (so a recording inside another that
// starts with it comes after it), path; unreadable files last.
bool comesBefore(const CardRecording& a, const CardRecording& b) {
  // With equal instrument and start, ends of 500 and 300 give -500 and -300, so the recording that
  // ends at 500 comes first.
  const auto key = [](const CardRecording& r) {
    const bool unreadable = r.status == RecordingStatus::unreadable;
    const Nanoseconds start = r.start.value_or(0);
    // Longer first, and no end after every end; ends lie far inside the int64 range.
    return std::make_tuple(unreadable, r.instrument, start, !r.end.has_value(),
                           r.end ? -*r.end : Nanoseconds{0});
  };
  const auto ka = key(a);
  const auto kb = key(b);
  // The path settles ties, so different paths never compare equal. Unreadable files share the same
  // default key and therefore end up in plain path order.
  return ka != kb ? ka < kb : a.facts.path < b.facts.path;
}

// "card/a" gives "card"; a bare file name gives the empty string, which serves as a folder key of
// its own.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Where a copy stands in its instrument's sequence: how many of its neighbours by name in its
// folder are also its neighbours in time. A card's own file scores up to 2; a copy kept apart
// (a few files in backup/) scores 0, its neighbours there being hours or days away.
class SequencePlace {
 public:
  explicit SequencePlace(const std::vector<CardRecording>& recordings) : recordings_(recordings) {
    for (std::size_t i = 0; i < recordings.size(); ++i) {
      const CardRecording& recording = recordings[i];
      if (recording.start) {
        starts_[recording.instrument].push_back(*recording.start);
        folders_[{recording.instrument, folderOf(recording.facts.path)}].push_back(i);
      }
    }
    for (auto& [instrument, starts] : starts_) {
      std::sort(starts.begin(), starts.end());
      // Copies usually share a start, and repeats would spread the ranks: in 10, 10, 20 the ranks
      // of 10 and 20 are 0 and 2, so true neighbours would look two steps apart.
      starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    }
    for (auto& [key, members] : folders_) {
      std::sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
        return recordings[a].facts.path < recordings[b].facts.path;
      });
    }
  }

  // Only for recordings with a start, since the constructor files no others. The search for the
  // index in its folder then succeeds, and the first and last file of a folder can score at most
  // 1.
  int score(std::size_t index) const {
    const CardRecording& recording = recordings_[index];
    const std::vector<std::size_t>& siblings =
        folders_.at({recording.instrument, folderOf(recording.facts.path)});
    const auto at = std::find(siblings.begin(), siblings.end(), index);
    int score = 0;
    if (at != siblings.begin() && nextInTime(recording, recordings_[*(at - 1)])) {
      ++score;
    }
    if (at + 1 != siblings.end() && nextInTime(recording, recordings_[*(at + 1)])) {
      ++score;
    }
    return score;
  }

 private:
  // Whether no other start of the instrument lies between the two starts.
  bool nextInTime(const CardRecording& a, const CardRecording& b) const {
    const std::vector<Nanoseconds>& starts = starts_.at(a.instrument);
    const auto rank = [&](Nanoseconds start) {
      return std::lower_bound(starts.begin(), starts.end(), start) - starts.begin();
    };
    // With starts 100, 200 and 300, the pair 200 and 300 has ranks 1 and 2 and counts as adjacent;
    // 100 and 300 are two apart and do not. Equal starts give 0 and do not count either.
    const auto step = rank(*a.start) - rank(*b.start);
    return step == 1 || step == -1;
  }

  // Held by reference, so the vector must outlive this object and keep its order, paths and
  // starts; chooseOriginals changes only duplicateOf meanwhile.
  const std::vector<CardRecording>& recordings_;
  std::map<std::int16_t, std::vector<Nanoseconds>> starts_;  // distinct, ascending
  std::map<std::pair<std::int16_t, std::string>, std::vector<std::size_t>> folders_;  // by path
};

// Of identical copies the one in the instrument's sequence is the original and the others its
// duplicates; among copies that stand alike the first in inventory order (the earliest path)
// is the original.
void chooseOriginals(std::vector<CardRecording>& recordings) {
  // Keyed by the provisional original. markDuplicates points a duplicate straight at a recording
  // that is not itself a duplicate, so one lookup finds the whole set.
  std::map<std::size_t, std::vector<std::size_t>> copiesOf;
  for (std::size_t i = 0; i < recordings.size(); ++i) {
    if (recordings[i].duplicateOf) {
      copiesOf[*recordings[i].duplicateOf].push_back(i);
    }
  }
  if (copiesOf.empty()) {
    return;
  }
  const SequencePlace place(recordings);
  for (auto& [first, copies] : copiesOf) {
    // The provisional original joins its copies so that the last loop can turn it into a duplicate
    // if another copy wins.
    copies.insert(copies.begin(), first);
    std::size_t original = first;
    int best = place.score(first);
    for (std::size_t copy : copies) {
      // Only a strictly higher score takes over, which leaves ties with the earliest copy.
      if (const int score = place.score(copy); score > best) {
        best = score;
        original = copy;
      }
    }
    // If 3 was the original of 7 and they score 0 and 2, recording 7 is cleared and 3 now points
    // at 7. Every link in the set is rewritten, so none leads to a former original.
    for (std::size_t copy : copies) {
      recordings[copy].duplicateOf =
          copy == original ? std::nullopt : std::optional<std::size_t>(original);
    }
  }
}

// Readable recordings with the same header and size are candidates; their contents decide.
void markDuplicates(std::vector<CardRecording>& recordings, unsigned threads) {
  // The key uses the stored header bytes, which a time correction leaves untouched, so correcting
  // a start does not change which files are compared.
  std::map<std::pair<std::int64_t, std::array<std::uint8_t, zarn_head::kSize>>,
           std::vector<std::size_t>>
      lookAlikes;
  for (std::size_t i = 0; i < recordings.size(); ++i) {
    const RecordingFacts& facts = recordings[i].facts;
    if (facts.readability == Readability::readable) {
      lookAlikes[{facts.fileSize, facts.sdHeader.bytes}].push_back(i);
    }
  }
  std::vector<std::size_t> candidates;
  for (const auto& [key, indexes] : lookAlikes) {
    // A file with no look-alike is never hashed, which spares reading its samples.
    if (indexes.size() > 1) {
      candidates.insert(candidates.end(), indexes.begin(), indexes.end());
    }
  }
  std::vector<std::string> paths;
  for (std::size_t i : candidates) {
    paths.push_back(recordings[i].facts.path);
  }
  const auto digests = digestFiles(paths, threads);
  std::map<std::size_t, std::optional<std::uint64_t>> digestOf;
  // Digests come back in candidate order, so position c is mapped back to the recording's index.
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    digestOf[candidates[c]] = digests[c];
  }
  for (const auto& [key, indexes] : lookAlikes) {
    // Indexes ascend, so the original is the first in inventory order.
    for (std::size_t later = 1; later < indexes.size(); ++later) {
      const std::size_t b = indexes[later];
      for (std::size_t earlier = 0; earlier < later; ++earlier) {
        const std::size_t a = indexes[earlier];
        // Comparing only with recordings that are not duplicates prevents chains: for identical 2,
        // 5 and 9, both 5 and 9 point at 2. A missing digest never matches, and equal digests only
        // lead to the full comparison, which decides. One group can hold several different
        // contents, hence the search through all earlier members.
        if (!recordings[a].duplicateOf && digestOf[a] && digestOf[a] == digestOf[b] &&
            sameContent(recordings[a].facts.path, recordings[b].facts.path)) {
          recordings[b].duplicateOf = a;
          break;
        }
      }
    }
  }
  chooseOriginals(recordings);
}

Nanoseconds toleranceAfter(const CardRecording& before, const InventoryOptions& options) {
  if (options.toleranceSeconds) {
    return toleranceOfSeconds(*options.toleranceSeconds);
  }
  return before.sampleRate ? halfSamplePeriod(*before.sampleRate) : 0;
}

// A length of 2 s at 250 Hz gives 500 samples. The length becomes a double before the
// multiplication, so long spans cannot overflow an integer.
double samplesIn(Nanoseconds length, const CardRecording& at) {
  return at.sampleRate ? static_cast<double>(length) * *at.sampleRate /
                             static_cast<double>(kNanosecondsPerSecond)
                       : 0.0;
}

// Compares bit patterns, not float values, so a NaN scale equals an identical NaN and does not
// report a change at each recording. Channels count from 1.
bool sameScales(const ZARN02_HEAD& a, const ZARN02_HEAD& b) {
  for (std::int32_t channel = 1; channel <= zarn_head::kChannels; ++channel) {
    const auto offset = zarn_head::channelFloatOffset(zarn_head::kChannelScale, channel);
    if (a.bits32(offset) != b.bits32(offset)) {
      return false;
    }
  }
  return true;
}

// Takes one instrument's recordings in start order and remembers two of them: previous_, the last
// one walked, for changes of rate and scale, and reachedBy_, the one with the latest end, for gaps
// and overlaps. They differ after a short recording inside a longer one. Neither means anything
// until started_ is set.
class ContinuityWalk {
 public:
  ContinuityWalk(const std::vector<CardRecording>& recordings, const InventoryOptions& options,
                 InstrumentContinuity& result)
      : recordings_(recordings), options_(options), result_(result) {}

  void next(std::size_t index) {
    const CardRecording& recording = recordings_[index];
    // Tested first, since a duplicate would otherwise be reported as contained in its original.
    // The early returns in this method leave both remembered recordings and the span as they were.
    if (recording.duplicateOf) {
      event(EventKind::duplicate, *recording.duplicateOf, index);
      return;
    }
    if (!recording.end) {
      event(EventKind::noEndTime, index, index);
      return;
    }
    // A suspect position is only reported, and the recording still counts towards continuity; a
    // suspect time also takes it out. A recording with both marks gives two events.
    if (options_.setSuspectsApart && recording.positionSuspect) {
      event(EventKind::suspectPosition, index, index);
    }
    if (options_.setSuspectsApart && recording.timeSuspect) {
      event(EventKind::suspectTime, index, index, *recording.start, *recording.end);
      return;
    }
    if (started_) {
      changes(previous_, index);
      joint(index);
    } else {
      result_.firstSample = recording.start;
      result_.endOfData = recording.end;
      reachedBy_ = index;
      started_ = true;
    }
    // Also set for a contained recording, so the next comparison of rate and scales is with the
    // neighbour in time, not with the one that reaches furthest.
    previous_ = index;
  }

 private:
  void event(EventKind kind, std::size_t before, std::size_t after, Nanoseconds from = 0,
             Nanoseconds to = 0) {
    result_.events.push_back(
        {kind, before, after, from, to, samplesIn(to - from, recordings_[before])});
  }

  void changes(std::size_t before, std::size_t after) {
    const CardRecording& a = recordings_[before];
    const CardRecording& b = recordings_[after];
    const Nanoseconds at = *b.start;
    if (a.facts.sdHeader.bits32(zarn_head::kSampleRate) !=
        b.facts.sdHeader.bits32(zarn_head::kSampleRate)) {
      event(EventKind::rateChange, before, after, at, at);
    }
    if (!sameScales(a.facts.sdHeader, b.facts.sdHeader)) {
      event(EventKind::scaleChange, before, after, at, at);
    }
  }

  // What lies between the data so far and the next recording.
  void joint(std::size_t index) {
    // With data up to 100 s, a recording from 40 to 90 is contained, and one from 40 to 130 is an
    // overlap from 40 to 100 that moves the end of data to 130. One from 120 to 150 leaves a gap
    // of 20 s.
    const CardRecording& recording = recordings_[index];
    const Nanoseconds reach = *result_.endOfData;
    const Nanoseconds tolerance = toleranceAfter(recordings_[reachedBy_], options_);
    const Nanoseconds step = *recording.start - reach;
    const Joint joint = jointOf(step, tolerance);
    // Starting before the data so far and ending within it: inside another recording.
    if (joint == Joint::overlap && jointOf(*recording.end - reach, tolerance) != Joint::gap) {
      event(EventKind::contained, reachedBy_, index);
      return;
    }
    if (joint == Joint::gap) {
      event(EventKind::gap, reachedBy_, index, reach, *recording.start);
      // The whole step is added; the tolerance decides whether there is a gap but is not
      // subtracted from it.
      result_.gapTime += step;
    } else if (joint == Joint::overlap) {
      event(EventKind::overlap, reachedBy_, index, *recording.start, reach);
    }
    // Guards against moving the end of data backwards when a very short recording starts within
    // the tolerance but ends no later than the data so far.
    if (*recording.end > reach) {
      result_.endOfData = recording.end;
      reachedBy_ = index;
    }
  }

  const std::vector<CardRecording>& recordings_;
  const InventoryOptions& options_;
  InstrumentContinuity& result_;
  bool started_ = false;
  std::size_t previous_ = 0;
  std::size_t reachedBy_ = 0;
};

std::vector<InstrumentContinuity> continuityOf(const std::vector<CardRecording>& recordings,
                                               const InventoryOptions& options) {
  std::vector<InstrumentContinuity> instruments;
  for (std::size_t i = 0; i < recordings.size(); ++i) {
    const CardRecording& recording = recordings[i];
    if (recording.status == RecordingStatus::unreadable) {
      continue;
    }
    // Comparing with the last entry is enough because the recordings are sorted by instrument. An
    // instrument whose recordings were all refused still gets an entry, with an empty list.
    if (instruments.empty() || instruments.back().instrument != recording.instrument) {
      instruments.push_back({});
      instruments.back().instrument = recording.instrument;
    }
    if (recording.status == RecordingStatus::imported) {
      instruments.back().recordings.push_back(i);
    }
  }
  // Starts once the vector is complete, because the walk keeps a reference to an element that
  // further growth could invalidate.
  for (InstrumentContinuity& instrument : instruments) {
    ContinuityWalk walk(recordings, options, instrument);
    for (std::size_t index : instrument.recordings) {
      walk.next(index);
    }
  }
  return instruments;
}

}  // namespace

// The names are distinct, but both suspect kinds share one label, so a label alone does not
// identify the kind.
EventKindNames namesOf(EventKind kind) {
  switch (kind) {
    case EventKind::gap:
      return {"gap", "gap"};
    case EventKind::overlap:
      return {"overlap", "overlap"};
    case EventKind::contained:
      return {"contained", "inside"};
    case EventKind::duplicate:
      return {"duplicate", "duplicate"};
    case EventKind::rateChange:
      return {"rateChange", "rate"};
    case EventKind::scaleChange:
      return {"scaleChange", "scales"};
    case EventKind::noEndTime:
      return {"noEndTime", "no end"};
    case EventKind::suspectTime:
      return {"suspectTime", "suspect"};
    case EventKind::suspectPosition:
      return {"suspectPosition", "suspect"};
  }
  return {"", ""};
}

// A span of 100 s with 25 s of gaps gives 75. An empty span has no percentage, which also avoids
// dividing by zero.
std::optional<double> coveragePercent(Nanoseconds span, Nanoseconds gapTime) {
  if (span <= 0) {
    return std::nullopt;
  }
  return 100.0 * static_cast<double>(span - gapTime) / static_cast<double>(span);
}

std::optional<double> InstrumentContinuity::coveragePercent() const {
  // Qualified because the member function hides the free function of the same name.
  return sdtool::coveragePercent(span(), gapTime);
}

RecordingEnd recordingEnd(Nanoseconds start, std::int32_t records, float sampleRate) {
  if (!std::isfinite(sampleRate) || sampleRate <= 0) {
    return {std::nullopt, NoEndTime::badRate};
  }
  const double seconds = static_cast<double>(records) / static_cast<double>(sampleRate);
  // A tiny rate makes even one record too long: 1 record at 1e-10 Hz would last 1e10 s and is
  // outOfRange, while 1000 records at 250 Hz last 4 s.
  if (!(seconds <= kLongestDurationSeconds)) {
    return {std::nullopt, NoEndTime::outOfRange};
  }
  // Safe conversion: at most 4e18 nanoseconds, inside int64.
  return {start + std::llround(seconds * static_cast<double>(kNanosecondsPerSecond)),
          NoEndTime::none};
}

CardInventory takeInventory(const std::vector<std::string>& paths,
                            const InventoryOptions& options) {
  // Sized in advance so that each parallel call writes only its own element and needs no lock.
  std::vector<CardRecording> found(paths.size());
  forEachIndexInParallel(paths.size(), options.threads,
                         [&](std::size_t i) { found[i] = describe(inspectRecording(paths[i])); });
  if (options.timeCorrections) {
    // Must come before the sort, since the start is part of the sort key.
    for (CardRecording& recording : found) {
      applyCorrection(recording, *options.timeCorrections);
    }
  }
  // Sorted through indexes: a recording holds its 1024-byte header, costly to swap around.
  std::vector<std::size_t> order(found.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return comesBefore(found[a], found[b]); });
  CardInventory inventory;
  inventory.recordings.reserve(found.size());
  for (std::size_t index : order) {
    // Moving begins only after the sort has ended, because the comparison reads these elements.
    // Each index occurs once in the order, so nothing is moved twice.
    inventory.recordings.push_back(std::move(found[index]));
  }
  markDuplicates(inventory.recordings, options.threads);
  // Suspects are marked whatever the options say; setSuspectsApart only decides how the continuity
  // walk treats them.
  markSuspects(inventory.recordings);
  inventory.instruments = continuityOf(inventory.recordings, options);
  return inventory;
}

}  // namespace zarn::sdtool
