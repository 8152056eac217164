// One stream's day: the archive's traces merged with a card's. Samples already there are not
// added twice, differing ones are conflicts (kept, or replaced when asked), traces that continue
// one another within half a sample are joined, and a trace begun on an earlier day keeps that
// day's sample grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "seed/day_merge.h"
#include "seed/mseed_records.h"

namespace zarn::sdtool::testing {
namespace {

constexpr double kRate = 100.0;                          // a sample every 10000 us
constexpr MicroTime kDay = 19782 * kMicrosecondsPerDay;  // 2024-02-29

DayTrace trace(MicroTime offset, std::vector<SampleWord> samples) {
  return {kDay + offset, kRate, std::move(samples), kDay + offset, 0};
}

struct Expected {
  MicroTime offset;
  std::vector<SampleWord> samples;
};

struct MergeCase {
  const char* what;
  std::vector<DayTrace> stored;
  std::vector<DayTrace> incoming;
  bool replace;
  std::vector<Expected> traces;
  bool changed;
  std::vector<std::pair<MicroTime, std::int64_t>> conflicts;  // first differing sample, count
};

TEST(DayMerge, CardTracesMergedWithTheArchivesDay) {
  const MergeCase cases[] = {
      {"a day the archive does not have",
       {},
       {trace(0, {1, 2, 3})},
       false,
       {{0, {1, 2, 3}}},
       true,
       {}},
      {"the same samples again",
       {trace(0, {1, 2, 3})},
       {trace(0, {1, 2, 3})},
       false,
       {{0, {1, 2, 3}}},
       false,
       {}},
      {"a part of what is there",
       {trace(0, {1, 2, 3, 4, 5, 6})},
       {trace(30000, {4, 5})},
       false,
       {{0, {1, 2, 3, 4, 5, 6}}},
       false,
       {}},
      {"continuing the day",
       {trace(0, {1, 2, 3})},
       {trace(30000, {4, 5})},
       false,
       {{0, {1, 2, 3, 4, 5}}},
       true,
       {}},
      {"continuing exactly half a sample late",
       {trace(0, {1, 2, 3})},
       {trace(35000, {4, 5})},
       false,
       {{0, {1, 2, 3, 4, 5}}},
       true,
       {}},
      {"a microsecond beyond half a sample",
       {trace(0, {1, 2, 3})},
       {trace(35001, {4, 5})},
       false,
       {{0, {1, 2, 3}}, {35001, {4, 5}}},
       true,
       {}},
      {"a differing sample is kept and said",
       {trace(0, {1, 2, 3})},
       {trace(10000, {2, 9, 4})},
       false,
       {{0, {1, 2, 3, 4}}},
       true,
       {{20000, 1}}},
      {"a differing sample replaced when asked",
       {trace(0, {1, 2, 3})},
       {trace(10000, {2, 9, 4})},
       true,
       {{0, {1, 2, 9, 4}}},
       true,
       {{20000, 1}}},
      {"card traces repeating one another",
       {},
       {trace(10000, {2, 3, 4}), trace(0, {1, 2, 3})},
       false,
       {{0, {1, 2, 3, 4}}},
       true,
       {}},
      {"card traces differing where they overlap stay both",
       {},
       {trace(0, {1, 2, 3}), trace(10000, {7, 8})},
       false,
       {{0, {1, 2, 3}}, {10000, {7, 8}}},
       true,
       {}},
      // A card's own overlap (two copies of one second) stands in the archive as both
      // copies: run again, with or without --replace, it is found there and nothing changes.
      {"a card's own overlap archived again",
       {trace(0, {1, 2, 3}), trace(10000, {7, 8})},
       {trace(0, {1, 2, 3}), trace(10000, {7, 8})},
       false,
       {{0, {1, 2, 3}}, {10000, {7, 8}}},
       false,
       {}},
      {"a card's own overlap archived again with replace",
       {trace(0, {1, 2, 3}), trace(10000, {7, 8})},
       {trace(0, {1, 2, 3}), trace(10000, {7, 8})},
       true,
       {{0, {1, 2, 3}}, {10000, {7, 8}}},
       false,
       {}},
      // The archive holds only the first copy: the second is added beside it, never over it.
      {"the second copy of a card's own overlap added with replace",
       {trace(0, {1, 2, 3})},
       {trace(0, {1, 2, 3}), trace(10000, {7, 8, 4})},
       true,
       {{0, {1, 2, 3}}, {10000, {7, 8, 4}}},
       true,
       {}},
      // The archive's own differing samples are still replaced by the card's first copy.
      {"replace takes the card's first copy over the archive's",
       {trace(0, {1, 5, 6})},
       {trace(0, {1, 2, 3}), trace(10000, {7, 8})},
       true,
       {{0, {1, 2, 3}}, {10000, {7, 8}}},
       true,
       {{10000, 2}}},
      {"a gap between the archive's traces filled",
       {trace(0, {1, 2}), trace(40000, {5, 6})},
       {trace(20000, {3, 4})},
       false,
       {{0, {1, 2, 3, 4, 5, 6}}},
       true,
       {}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const MergedDay merged = mergeDay(c.stored, c.incoming, c.replace);
    EXPECT_EQ(merged.changed, c.changed);
    ASSERT_EQ(merged.traces.size(), c.traces.size());
    for (std::size_t i = 0; i < c.traces.size(); ++i) {
      EXPECT_EQ(merged.traces[i].start - kDay, c.traces[i].offset) << "trace " << i;
      EXPECT_EQ(merged.traces[i].samples, c.traces[i].samples) << "trace " << i;
    }
    ASSERT_EQ(merged.conflicts.size(), c.conflicts.size());
    for (std::size_t i = 0; i < c.conflicts.size(); ++i) {
      EXPECT_EQ(merged.conflicts[i].from - kDay, c.conflicts[i].first);
      EXPECT_EQ(merged.conflicts[i].samples, c.conflicts[i].second);
    }
  }
}

// At a rate off the microsecond grid, a trace that began the day before keeps that trace's
// grid: its samples' times are counted from the trace's first sample, not from the day's
// rounded start, and the day file read back (starting at its rounded first time) is the same.
TEST(DayMerge, ATraceBegunOnAnEarlierDayKeepsItsGrid) {
  const double rate = static_cast<double>(4321.123f);
  const MicroTime origin = kDay - 2 * kMicrosecondsPerSecond;
  const std::int64_t first = firstSampleFrom(origin, rate, 20000, kDay);
  std::vector<SampleWord> samples(5000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<SampleWord>(i * 7);
  }
  const DayTrace incoming{sampleTime(origin, first, rate), rate, samples, origin, first};
  const MergedDay fresh = mergeDay({}, {incoming}, false);
  ASSERT_EQ(fresh.traces.size(), 1u);
  for (const std::int64_t i : {std::int64_t{0}, std::int64_t{1}, std::int64_t{4999}}) {
    EXPECT_EQ(traceSampleTime(fresh.traces[0], i), sampleTime(origin, first + i, rate)) << i;
  }
  // What a day file holds of it reads back as a trace of its own from its rounded start.
  const DayTrace stored{incoming.start, rate, samples, incoming.start, 0};
  const MergedDay again = mergeDay({stored}, {incoming}, false);
  EXPECT_FALSE(again.changed);
  EXPECT_TRUE(again.conflicts.empty());
}

}  // namespace
}  // namespace zarn::sdtool::testing

namespace zarn::sdtool::testing {
namespace {

std::vector<TraceSpan> spansOf(const std::vector<DayTrace>& traces) {
  std::vector<TraceSpan> spans;
  for (const DayTrace& t : traces) {
    spans.push_back(spanOf(t));
  }
  return spans;
}

DayTrace traceAt(MicroTime offset, double rate, std::vector<SampleWord> samples) {
  return {kDay + offset, rate, std::move(samples), kDay + offset, 0};
}

// A day the card only adds to is written as the card is read, on the rule that its merge is
// every trace in order, joined where one continues another: the rule must say so exactly
// where the merge gives that, and refuse every layout where it may not.
TEST(DayMerge, OnlyAppendsExactlyWhereTheMergeLaysTheCardAfterTheArchive) {
  const struct {
    const char* what;
    std::vector<DayTrace> stored;
    std::vector<DayTrace> incoming;
    bool appends;
  } cases[] = {
      {"a new day", {}, {trace(0, {1, 2, 3})}, true},
      {"a new day with a gap", {}, {trace(0, {1, 2}), trace(100000, {3, 4})}, true},
      {"the card after the archive's morning", {trace(0, {1, 2})}, {trace(500000, {3, 4})}, true},
      {"the card continuing the archive's trace", {trace(0, {1, 2})}, {trace(20000, {3})}, true},
      {"within half a sample of the archive's end", {trace(0, {1, 2})}, {trace(24999, {3})}, true},
      {"another rate right after", {trace(0, {1, 2})}, {traceAt(20000, 50.0, {3, 4})}, true},
      {"the card before the archive's evening", {trace(500000, {3, 4})}, {trace(0, {1, 2})}, false},
      {"the card's first sample on the archive's last",
       {trace(0, {1, 2})},
       {trace(10000, {2})},
       false},
      {"the card over the archive's", {trace(0, {1, 2, 3})}, {trace(0, {1, 2, 3})}, false},
      {"the card's own overlap", {}, {trace(0, {1, 2, 3}), trace(10000, {2, 3})}, false},
      {"the card's traces out of order", {}, {trace(100000, {3}), trace(0, {1})}, false},
      {"the archive's traces out of order",
       {trace(100000, {3}), trace(0, {1})},
       {trace(500000, {4})},
       false},
      {"inside the archive's gap",
       {trace(0, {1}), trace(500000, {5})},
       {trace(100000, {3})},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(mergeOnlyAppends(spansOf(c.stored), spansOf(c.incoming)), c.appends);
    if (!c.appends) {
      continue;
    }
    // What writing as the card is read gives: every trace in turn, joined where it continues.
    std::vector<DayTrace> appended;
    std::vector<DayTrace> all = c.stored;
    all.insert(all.end(), c.incoming.begin(), c.incoming.end());
    for (const DayTrace& t : all) {
      if (!appended.empty() && continuesInto(spanOf(appended.back()), spanOf(t))) {
        appended.back().samples.insert(appended.back().samples.end(), t.samples.begin(),
                                       t.samples.end());
      } else {
        appended.push_back(t);
      }
    }
    const MergedDay merged = mergeDay(c.stored, c.incoming, false);
    EXPECT_TRUE(merged.changed);
    EXPECT_TRUE(merged.conflicts.empty());
    ASSERT_EQ(merged.traces.size(), appended.size());
    for (std::size_t i = 0; i < appended.size(); ++i) {
      EXPECT_EQ(merged.traces[i].samples, appended[i].samples) << i;
      EXPECT_EQ(merged.traces[i].start, appended[i].start) << i;
      EXPECT_EQ(merged.traces[i].origin, appended[i].origin) << i;
      EXPECT_EQ(merged.traces[i].firstSample, appended[i].firstSample) << i;
      EXPECT_EQ(merged.traces[i].sampleRate, appended[i].sampleRate) << i;
    }
  }
}

// A day the card brings again is checked as the card is read, on the rule that where the
// card's traces lie within the archive's on their samples, the merge changes nothing exactly
// when every sample is the archive's: the places must be those, and any sample that differs
// must make the merge change the day or name a conflict.
TEST(DayMerge, PlacesInTheArchiveAreWhereTheMergeComparesTheCard) {
  const std::vector<SampleWord> six{1, 2, 3, 4, 5, 6};
  const struct {
    const char* what;
    std::vector<DayTrace> stored;
    std::vector<DayTrace> incoming;
    std::optional<std::vector<ArchivePlace>> places;
  } cases[] = {
      {"the same day again", {trace(0, six)}, {trace(0, six)}, std::vector<ArchivePlace>{0}},
      {"a part of it", {trace(0, six)}, {trace(20000, {3, 4})}, std::vector<ArchivePlace>{2}},
      {"within half a sample of its grid",
       {trace(0, six)},
       {trace(24999, {3, 4})},
       std::vector<ArchivePlace>{2}},
      {"two parts, in the second trace",
       {trace(0, {1, 2}), trace(500000, six)},
       {trace(0, {1}), trace(510000, {2, 3})},
       std::vector<ArchivePlace>{0, 3}},
      {"within half a sample before the archive's first",
       {trace(10000, six)},
       {trace(6000, {1, 2})},
       std::nullopt},
      {"running past the archive's end", {trace(0, six)}, {trace(40000, {5, 6, 7})}, std::nullopt},
      {"across the archive's gap",
       {trace(0, {1, 2}), trace(30000, {4, 5})},
       {trace(0, {1, 2, 3, 4})},
       std::nullopt},
      {"another rate", {trace(0, six)}, {traceAt(0, 50.0, {1, 2})}, std::nullopt},
      {"the card's own overlap",
       {trace(0, six)},
       {trace(0, {1, 2, 3}), trace(10000, {2, 3})},
       std::nullopt},
      {"the archive's own overlap",
       {trace(0, six), trace(10000, {2, 3})},
       {trace(0, {1})},
       std::nullopt},
      {"out of the file's order",
       {trace(0, {1, 2}), trace(500000, six)},
       {trace(510000, {2}), trace(0, {1})},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto places = placesInArchive(spansOf(c.stored), spansOf(c.incoming));
    ASSERT_EQ(places, c.places);
    if (!places) {
      continue;
    }
    const MergedDay same = mergeDay(c.stored, c.incoming, false);
    EXPECT_FALSE(same.changed);
    EXPECT_TRUE(same.conflicts.empty());
    // The card's last sample changed: the merge must notice.
    std::vector<DayTrace> changed = c.incoming;
    changed.back().samples.back() += 1000;
    const MergedDay differing = mergeDay(c.stored, changed, false);
    EXPECT_TRUE(differing.changed || !differing.conflicts.empty());
  }
}

// Both rules over many drawn layouts (traces a few samples long near one another, at two
// rates, with samples from a few values so that copies are often alike): wherever a rule
// says a day may be worked on as it is read, the merge must give what that way gives.
TEST(DayMerge, TheRulesHoldForDrawnLayouts) {
  std::mt19937 draw(20261226);
  const auto number = [&](int below) {
    return static_cast<int>(draw() % static_cast<unsigned>(below));
  };
  const auto traces = [&](int most) {
    std::vector<DayTrace> drawn;
    const int count = number(most + 1);
    for (int t = 0; t < count; ++t) {
      std::vector<SampleWord> samples(static_cast<std::size_t>(1 + number(6)));
      for (SampleWord& sample : samples) {
        sample = 1 + number(2);
      }
      const MicroTime offset = 10000 * number(16) + (number(4) == 0 ? 2000 * number(5) : 0);
      drawn.push_back(traceAt(offset, number(8) == 0 ? 50.0 : kRate, std::move(samples)));
    }
    return drawn;
  };
  int appended = 0;
  int compared = 0;
  for (int round = 0; round < 30000; ++round) {
    const std::vector<DayTrace> stored = traces(3);
    std::vector<DayTrace> incoming = traces(3);
    if (incoming.empty()) {
      continue;
    }
    SCOPED_TRACE(round);
    if (mergeOnlyAppends(spansOf(stored), spansOf(incoming))) {
      ++appended;
      std::vector<DayTrace> expected;
      std::vector<DayTrace> all = stored;
      all.insert(all.end(), incoming.begin(), incoming.end());
      for (const DayTrace& t : all) {
        if (!expected.empty() && continuesInto(spanOf(expected.back()), spanOf(t))) {
          expected.back().samples.insert(expected.back().samples.end(), t.samples.begin(),
                                         t.samples.end());
        } else {
          expected.push_back(t);
        }
      }
      const MergedDay merged = mergeDay(stored, incoming, false);
      ASSERT_TRUE(merged.conflicts.empty());
      ASSERT_EQ(merged.traces.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(merged.traces[i].samples, expected[i].samples) << i;
        ASSERT_EQ(merged.traces[i].start, expected[i].start) << i;
        ASSERT_EQ(merged.traces[i].firstSample, expected[i].firstSample) << i;
      }
    }
    const auto places = placesInArchive(spansOf(stored), spansOf(incoming));
    if (!places) {
      continue;
    }
    ++compared;
    // The card's samples made the archive's at their places, the one way the check passes.
    std::vector<SampleWord> file;
    for (const DayTrace& t : stored) {
      file.insert(file.end(), t.samples.begin(), t.samples.end());
    }
    for (std::size_t i = 0; i < incoming.size(); ++i) {
      const auto at = static_cast<std::size_t>((*places)[i]);
      ASSERT_LE(at + incoming[i].samples.size(), file.size());
      std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), incoming[i].samples.size(),
                  incoming[i].samples.begin());
    }
    const MergedDay same = mergeDay(stored, incoming, false);
    ASSERT_FALSE(same.changed);
    ASSERT_TRUE(same.conflicts.empty());
  }
  // The draw reaches both rules often.
  EXPECT_GT(appended, 100);
  EXPECT_GT(compared, 100);
}

}  // namespace
}  // namespace zarn::sdtool::testing
