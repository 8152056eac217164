// The catalogue over temporary archives: what is committed comes back as it was staged,
// re-recording changes nothing, a process killed before its commit leaves the earlier
// state, and day files read anew (or for the first time) rebuild the traces.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include "catalogue.h"
#include "sd_fixture.h"
#include "trace_grid.h"

namespace zarn::catalogue {
namespace {

namespace fs = std::filesystem;
using fixture::TempDir;

constexpr NanoTime kSecond = kNanosecondsPerSecond;
// This is 19676 whole days of 86400 s, so adding a multiple of kDay gives a midnight again.
constexpr NanoTime kMidnight = 1700006400 * kSecond;  // 2023-11-15T00:00:00Z
constexpr NanoTime kDay = 86400 * kSecond;
// One sample lasts about 231421.32 ns, so sample times fall on whole microseconds only by chance
// and a day file's rounded times differ from the exact ones.
constexpr double kOffGridRate = 4321.123;

const StreamId kZ{"ZN", "ST01", "00", "HHZ"};
const StreamId kN{"ZN", "ST01", "00", "HHN"};

// An hour at 100 Hz in two archived channels. The run ids are left for the catalogue to fill in;
// tests change the fate, span or streams where they need another kind of recording.
RecordingRecord recording(const std::string& path, const std::string& digest) {
  RecordingRecord r;
  r.path = path;
  r.digest = digest;
  r.size = 2048 + 3600 * 100 * 15;
  r.instrument = 201;
  r.sampleRate = 100;
  r.startTime = 1700006400;
  r.position = {35.5f, 139.25f, 12.5f};
  r.comment = "vault 2";
  r.channels = {{"UD", 0.5f, 1.0f, kZ}, {"NS", 1e-6f, 2.0f, kN}};
  // The span ends at the last sample, not at the moment after it: 10000000 ns is one period at 100
  // Hz.
  r.span = Span{kMidnight, kMidnight + 3600 * kSecond - 10000000};
  return r;
}

// The day file of a stream and day holding one trace of `samples` at `rate` from `first`.
DayFileRecord dayFile(const StreamId& stream, int day, NanoTime first, double rate,
                      std::int64_t samples, std::int64_t size = 4096) {
  // The last sample has index samples - 1, so 100 samples at 100 Hz end 0.99 s after the first.
  // The result of gridTime is used unchecked: callers give at least one sample and a time that
  // stays in range.
  const NanoTime last = *gridTime(first, rate, samples - 1);
  return {stream.network + "/" + stream.channel + "." + std::to_string(day),
          stream,
          size,
          kMidnight + day * kDay,
          {{first, last, rate, samples}}};
}

// A time as a day file's records give it: to the microsecond.
NanoTime microseconds(NanoTime time) {
  // Adding half a microsecond makes the integer division round to the nearest for times from 1970
  // on: 123456789 becomes 123457000, which is 211 ns late.
  return (time + 500) / 1000 * 1000;
}

// The samples of a trace from `first` before `time`.
std::int64_t samplesBefore(NanoTime first, double rate, NanoTime time) {
  // Rounding up leaves out a sample that falls exactly on `time`: 10 s at 100 Hz gives 1000, the
  // indices 0 to 999. The count is therefore also the index of the first sample at or after
  // `time`.
  return static_cast<std::int64_t>(
      std::ceil(static_cast<double>(time - first) * rate / static_cast<double>(kSecond)));
}

// All that the catalogue's readers give, compared member by member in one go. A NaN in a recording
// would make a state unequal to itself, so the tests that compare states use recordings without
// one.
struct State {
  std::vector<RunRecord> runs;
  std::vector<RecordingRecord> recordings;
  std::vector<TraceRecord> traces;
  std::vector<DayFileRecord> dayFiles;
  bool operator==(const State&) const = default;
};

// Reads through a connection of its own that closes on return, so only committed rows show up
// here.
State stateOf(const fs::path& root) {
  Catalogue catalogue = openCatalogue(root.string());
  return {runsOf(catalogue), recordingsOf(catalogue), tracesOf(catalogue), dayFilesOf(catalogue)};
}

// The rows are staged in an inner scope that closes the catalogue, then read through a new
// connection, so nothing kept in memory can stand in for what was stored.
TEST(CatalogueStore, ARunsRowsComeBackAsStagedAfterReopening) {
  const TempDir root;
  RecordingRecord archived = recording("card/F0001.sd", "d1");
  RecordingRecord skipped = recording("card/F0002.sd", "d2");
  // A skipped recording tries the absent values: no span, and a channel without a stream. Both
  // must come back absent and not as zeros or some default.
  skipped.fate = Fate::skipped;
  skipped.reason = "truncated header";
  skipped.span.reset();
  skipped.channels[0].stream = {};
  RecordingRecord duplicate = recording("card/backup/F0001.sd", "d1");
  duplicate.fate = Fate::sameAsArchived;
  duplicate.duplicateOf = "card/F0001.sd";
  // A header's NaN survives although SQLite stores it as NULL.
  duplicate.position.elevation = std::numeric_limits<float>::quiet_NaN();
  duplicate.channels[1].scale = std::numeric_limits<float>::infinity();
  const TraceRecord trace{kZ, kOffGridRate, kMidnight + 123456789, 1000};
  // The day file gives the first sample 211 ns later than the staged trace does. The two must be
  // recognised as one trace, or two rows would come back below.
  const DayFileRecord day = dayFile(kZ, 0, microseconds(trace.first), kOffGridRate, 1000);
  RunId run = 0;
  {
    Catalogue catalogue = openCatalogue(root.path().string());
    EXPECT_TRUE(fs::is_regular_file(root / ".zarnsd/catalogue.sqlite"));
    // The run is begun before the transaction opens, so its row does not depend on the
    // transaction's commit. The transaction then ties all rows staged in it to this run.
    run = beginRun(catalogue, kMidnight, "zarnsd archive card -o sds");
    Transaction transaction(catalogue, run);
    for (const RecordingRecord& r : {archived, skipped, duplicate}) {
      stageRecording(transaction, r);
    }
    stageTrace(transaction, trace);
    stageDayFile(transaction, day);
    commit(transaction);
    // Called after the commit, so that a run is marked complete only when its rows are already in
    // place.
    finishRun(catalogue, run, RunOutcome::complete, kMidnight + kSecond, "archived 1 trace");
  }
  const State state = stateOf(root.path());
  ASSERT_EQ(state.runs.size(), 1u);
  EXPECT_EQ(state.runs[0],
            (RunRecord{run, kMidnight, "zarnsd archive card -o sds", RunOutcome::complete,
                       kMidnight + kSecond, "archived 1 trace"}));
  for (RecordingRecord* r : {&archived, &skipped, &duplicate}) {
    // The catalogue sets both ids from the transaction's run; the local records need them before
    // they can compare equal.
    r->firstRun = r->lastRun = run;
  }
  ASSERT_EQ(state.recordings.size(), 3u);
  // Paths sort by bytes, where the capital F comes before the small b: card/F0001.sd,
  // card/F0002.sd, card/backup/F0001.sd. The duplicate is therefore last.
  const RecordingRecord& readDuplicate = state.recordings[2];  // by path
  EXPECT_TRUE(std::isnan(readDuplicate.position.elevation));
  EXPECT_EQ(readDuplicate.channels[1].scale, std::numeric_limits<float>::infinity());
  RecordingRecord comparable = readDuplicate;
  // NaN is not equal to itself, so once it has been checked alone it is set to zero on both sides;
  // the comparison of the whole record could not hold otherwise.
  comparable.position.elevation = duplicate.position.elevation = 0;
  EXPECT_EQ(comparable, duplicate);
  EXPECT_EQ(state.recordings[0], archived);
  EXPECT_EQ(state.recordings[1], skipped);
  // The day file's trace is the staged one: its first sample stays exact.
  EXPECT_EQ(state.traces, std::vector<TraceRecord>{trace});
  EXPECT_EQ(state.dayFiles, std::vector<DayFileRecord>{day});
}

// A second run stages the same trace and day file and the same recording with a new fate. The
// recording's row must be updated in place, keeping its first run, and the other rows must stay as
// they were.
TEST(CatalogueStore, RecordingTheSameAgainChangesNothingButItsLatestRun) {
  const TempDir root;
  Catalogue catalogue = openCatalogue(root.path().string());
  RecordingRecord r = recording("card/F0001.sd", "d1");
  const TraceRecord trace{kZ, kOffGridRate, kMidnight + 123456789, 5000};
  const DayFileRecord day = dayFile(kZ, 0, microseconds(trace.first), kOffGridRate, 5000);
  const auto record = [&](RunId run, const RecordingRecord& what) {
    Transaction transaction(catalogue, run);
    stageRecording(transaction, what);
    stageTrace(transaction, trace);
    // Staged twice on purpose: repeating a day file within one transaction must be as harmless as
    // repeating it in a later run.
    stageDayFile(transaction, day);
    stageDayFile(transaction, day);
    commit(transaction);
  };
  const RunId first = beginRun(catalogue, kMidnight, "first");
  record(first, r);
  const State once{runsOf(catalogue), recordingsOf(catalogue), tracesOf(catalogue),
                   dayFilesOf(catalogue)};
  const RunId second = beginRun(catalogue, kMidnight + kDay, "second");
  // With a changed fate the test can tell an updated row from one that was left alone because it
  // existed already.
  r.fate = Fate::keptAgainstConflict;
  record(second, r);
  const std::vector<RecordingRecord> recordings = recordingsOf(catalogue);
  ASSERT_EQ(recordings.size(), 1u);
  EXPECT_EQ(recordings[0].firstRun, first);
  EXPECT_EQ(recordings[0].lastRun, second);
  EXPECT_EQ(recordings[0].fate, Fate::keptAgainstConflict);
  EXPECT_EQ(recordings[0].channels, r.channels);
  EXPECT_EQ(tracesOf(catalogue), once.traces);
  EXPECT_EQ(dayFilesOf(catalogue), once.dayFiles);
  // The same bytes under another path are another recording.
  EXPECT_FALSE(findRecording(catalogue, "card2/F0001.sd", "d1"));
  // Path and digest together identify a recording, so the lookup must match on both.
  EXPECT_EQ(findRecording(catalogue, "card/F0001.sd", "d1"), recordings[0]);
}

// Runs `work` in a child process on its own connection, then kills it with SIGKILL: no
// destructor, no rollback, as a power failure or the OOM killer would end it.
void killedAfter(const fs::path& root, const std::function<void(Catalogue&)>& work) {
  // The child opens its own catalogue after the fork, because an SQLite connection must not be
  // carried across one. The parent may keep its own connection open meanwhile, as long as the
  // child does not use it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      Catalogue catalogue = openCatalogue(root.string());
      work(catalogue);
    } catch (...) {
      // An exception must not travel up into the child's copy of the test runner, which would go
      // on running tests. _exit ends the child at once, with a status that the parent does not
      // take for a kill.
      _exit(3);
    }
    // SIGKILL cannot be caught, so nothing after this line runs unless the signal could not be
    // sent; then the status 4 makes the parent's check fail.
    kill(getpid(), SIGKILL);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Only death by SIGKILL counts. If the work threw, the child exits with 3 and the test fails,
  // instead of passing because nothing was written.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// The child is killed after 0, 1, 2 and up to all 5 stages, each time over the same archive, and
// the state read afterwards must equal the one before. At the end the same stages are committed
// before the kill and must then stand.
TEST(CatalogueStore, AProcessKilledAtAnyPointBeforeItsCommitLeavesTheEarlierState) {
  const TempDir root;
  {
    Catalogue catalogue = openCatalogue(root.path().string());
    const RunId run = beginRun(catalogue, kMidnight, "earlier");
    Transaction transaction(catalogue, run);
    stageRecording(transaction, recording("card/F0001.sd", "d1"));
    stageTrace(transaction, {kZ, 100.0, kMidnight, 360000});
    stageDayFile(transaction, dayFile(kZ, 0, kMidnight, 100.0, 360000));
    commit(transaction);
    finishRun(catalogue, run, RunOutcome::complete, kMidnight, "");
  }
  const State earlier = stateOf(root.path());
  // The next run's rows: a later hour extending the trace and the day file, a new
  // recording, the same recording seen again with another fate.
  RecordingRecord again = recording("card/F0001.sd", "d1");
  again.fate = Fate::replaced;
  // The order matters to the loop below, which runs the first `staged` entries. Between them they
  // insert new rows and change existing ones in all three tables, so a partial write of either
  // kind would show.
  const std::vector<std::function<void(Transaction&)>> stages{
      [](Transaction& t) { stageRecording(t, recording("card/F0002.sd", "d2")); },
      [](Transaction& t) {
        // The same first sample with 720000 instead of 360000 samples: two hours at 100 Hz instead
        // of one, so this extends the trace already there.
        stageTrace(t, {kZ, 100.0, kMidnight, 720000});
      },
      [](Transaction& t) { stageDayFile(t, dayFile(kZ, 0, kMidnight, 100.0, 720000, 8192)); },
      [&](Transaction& t) { stageRecording(t, again); },
      [](Transaction& t) { stageDayFile(t, dayFile(kN, 0, kMidnight, 100.0, 720000)); },
  };
  // The bound is inclusive: the first round kills a transaction with nothing staged, the last one
  // with everything staged but no commit.
  for (std::size_t staged = 0; staged <= stages.size(); ++staged) {
    killedAfter(root.path(), [&](Catalogue& catalogue) {
      const RunId run = beginRun(catalogue, kMidnight + kDay, "killed");
      Transaction transaction(catalogue, run);
      for (std::size_t i = 0; i < staged; ++i) {
        stages[i](transaction);
      }
    });
    State now = stateOf(root.path());
    // The run's own row was committed before its work: it stays, unfinished.
    ASSERT_EQ(now.runs.size(), earlier.runs.size() + 1 + staged) << staged;
    EXPECT_EQ(now.runs.back().outcome, RunOutcome::unfinished);
    EXPECT_EQ(now.runs.back().commandLine, "killed");
    // The killed runs come last, so cutting the list to its earlier length removes just them and
    // the rest can be compared whole.
    now.runs.resize(earlier.runs.size());
    EXPECT_EQ(now, earlier) << "killed after staging " << staged;
  }
  Catalogue catalogue = openCatalogue(root.path().string());
  EXPECT_EQ(unfinishedRuns(catalogue).size(), stages.size() + 1);
  // Committed, the same rows stand; the recording keeps the run that first took it.
  killedAfter(root.path(), [&](Catalogue& killed) {
    // The child is killed right after its commit, before any destructor or finishRun, so the
    // commit alone must make the rows last. The parent then reads them through the connection it
    // already had open.
    Transaction transaction(killed, beginRun(killed, kMidnight + kDay, "committed"));
    for (const auto& stage : stages) {
      stage(transaction);
    }
    commit(transaction);
  });
  EXPECT_EQ(recordingsOf(catalogue).size(), 2u);
  EXPECT_EQ(findRecording(catalogue, "card/F0001.sd", "d1")->fate, Fate::replaced);
  EXPECT_EQ(findRecording(catalogue, "card/F0001.sd", "d1")->firstRun, earlier.runs[0].id);
  // Traces come ordered by stream, HHN before HHZ, so the last is the extended one. The HHN trace
  // came from its day file alone.
  EXPECT_EQ(tracesOf(catalogue).back(), (TraceRecord{kZ, 100.0, kMidnight, 720000}));
  // The HHZ day file was replaced under its path and the HHN one added, hence two rows and not
  // three.
  EXPECT_EQ(dayFilesOf(catalogue).size(), 2u);
}

// A child holds a transaction open with a row staged while the parent starts its own. The parent
// must wait for the child's commit and then succeed, so that both recordings are kept.
TEST(CatalogueStore, AnOpenTransactionOfAnotherProcessIsWaitedFor) {
  const TempDir root;
  // Makes the database before the fork, so the two processes meet only over the transaction and
  // not over creating the tables.
  openCatalogue(root.path().string());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Catalogue catalogue = openCatalogue(root.path().string());
    Transaction transaction(catalogue, beginRun(catalogue, kMidnight, "first"));
    stageRecording(transaction, recording("card/F0001.sd", "d1"));
    const char byte = 1;
    // Tells the parent only once a row is staged, so the parent's attempt is sure to start while
    // the transaction is open. The pause after it keeps it open for another 300 ms.
    const bool told = write(ready[1], &byte, 1) == 1;
    usleep(300000);
    commit(transaction);
    // Leaves without unwinding, so the child's copies of the test's objects are not destroyed and
    // it never returns into the test runner. A failed write to the pipe shows in the exit status.
    _exit(told ? 0 : 1);
  }
  char byte = 0;
  // Blocks until the child has staged its row; without it the parent could commit first and no
  // waiting would be tested.
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  Catalogue catalogue = openCatalogue(root.path().string());
  {
    Transaction transaction(catalogue, beginRun(catalogue, kMidnight, "second"));
    stageRecording(transaction, recording("card/F0002.sd", "d2"));
    commit(transaction);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(recordingsOf(catalogue).size(), 2u);
}

// One trace runs over midnight and is held by two day files. placeOnTrace must lead from a rounded
// time in the second file back to the exact first sample and the index counted from it.
TEST(CatalogueStore, ADayFileExtendedByALaterCardKeepsItsTracesGrid) {
  const TempDir root;
  Catalogue catalogue = openCatalogue(root.path().string());
  // The trace began the day before, between microseconds, at a rate off the grid.
  const NanoTime first = kMidnight - 10 * kSecond + 123456789;
  // From the first sample to midnight are 9.876543211 s, about 42677.76 periods, so this is 42678.
  // That is also the index of today's first sample.
  const std::int64_t yesterday = samplesBefore(first, kOffGridRate, kMidnight);
  const std::int64_t today = 1000000;
  {
    Transaction transaction(catalogue, beginRun(catalogue, kMidnight, "card 1"));
    stageTrace(transaction, {kZ, kOffGridRate, first, yesterday + today});
    stageDayFile(transaction, dayFile(kZ, -1, microseconds(first), kOffGridRate, yesterday));
    const NanoTime todaysFirst = microseconds(*gridTime(first, kOffGridRate, yesterday));
    stageDayFile(transaction, dayFile(kZ, 0, todaysFirst, kOffGridRate, today));
    commit(transaction);
  }
  // The later card reads today's day file back: its first record's time is to the
  // microsecond; the catalogue gives the trace's exact first sample and the index.
  const NanoTime readBack = microseconds(*gridTime(first, kOffGridRate, yesterday));
  const auto place = placeOnTrace(catalogue, kZ, kOffGridRate, readBack);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->trace.first, first);
  EXPECT_EQ(place->index, yesterday);
  // Right after the last sample is still on the trace: where the card continues it.
  const NanoTime after = microseconds(*gridTime(first, kOffGridRate, yesterday + today));
  // The last sample has index 1042677; the one accepted here is 1042678, which does not exist yet.
  EXPECT_EQ(placeOnTrace(catalogue, kZ, kOffGridRate, after)->index, yesterday + today);
  struct Miss {
    StreamId stream;
    double rate;
    NanoTime time;
  };
  // In turn: another stream; another rate; 50 µs off, which is beyond rounding though under a
  // quarter of a period; a second before the first sample; and one sample beyond the place where
  // the trace could be continued, which would leave a gap.
  for (const Miss& miss : {Miss{kN, kOffGridRate, readBack}, Miss{kZ, 100.0, readBack},
                           Miss{kZ, kOffGridRate, readBack + 50000},
                           Miss{kZ, kOffGridRate, microseconds(first) - kSecond},
                           Miss{kZ, kOffGridRate, *gridTime(after, kOffGridRate, 1)}}) {
    EXPECT_FALSE(placeOnTrace(catalogue, miss.stream, miss.rate, miss.time))
        << miss.stream.channel << " " << miss.rate << " " << miss.time - readBack;
  }
  EXPECT_EQ(tracesOf(catalogue).size(), 1u);
  // An overlapping recording off the grid is a trace of its own inside the long one; times
  // after it are still the long trace's.
  {
    Transaction transaction(catalogue, beginRun(catalogue, kMidnight, "card 2"));
    // 100 µs is about 0.43 of a period, so these ten samples cannot lie on the long trace's grid
    // although they fall inside its time.
    stageTrace(transaction, {kZ, kOffGridRate, *gridTime(first, kOffGridRate, 500) + 100000, 10});
    commit(transaction);
  }
  EXPECT_EQ(tracesOf(catalogue).size(), 2u);
  // The short trace has the later start of the two. A search that looked only at the nearest trace
  // beginning before the time would stop there and miss the long one.
  EXPECT_EQ(placeOnTrace(catalogue, kZ, kOffGridRate, readBack)->trace.first, first);
}

// Covers three rebuilds: into an empty catalogue in two orders, over a catalogue that knows more
// than the day files do, and one followed by the card that brings the exact first sample back.
TEST(CatalogueStore, RebuildFromDayFilesJoinsTracesAcrossDaysInAnyOrder) {
  // Three days of one trace at a rate off the microsecond grid, then a gap and another
  // trace; the day files' times to the microsecond, given in shuffled order.
  const NanoTime first = kMidnight + 123456789;
  std::vector<DayFileRecord> days;
  std::int64_t done = 0;
  for (int day = 0; day < 3; ++day) {
    // Counts from the trace's start to the next midnight and takes off the earlier days, so
    // rounding never adds up from day to day. Day 0 gets 373344494 samples, from about
    // 373344493.73 periods.
    const std::int64_t samples =
        samplesBefore(first, kOffGridRate, kMidnight + (day + 1) * kDay) - done;
    days.push_back(dayFile(kZ, day, microseconds(*gridTime(first, kOffGridRate, done)),
                           kOffGridRate, samples));
    done += samples;
  }
  // An hour after the third day ends, so this cannot continue the trace and must stay one of its
  // own.
  const NanoTime later = kMidnight + 3 * kDay + 3600 * kSecond;
  days.push_back(dayFile(kZ, 3, later, kOffGridRate, 1000));
  days.push_back(dayFile(kN, 0, microseconds(first), kOffGridRate, 10));
  // In stream order, then by time. The first samples are to the microsecond, since the day files
  // are the only source here.
  const std::vector<TraceRecord> expected{
      {kN, kOffGridRate, microseconds(first), 10},
      {kZ, kOffGridRate, microseconds(first), done},
      {kZ, kOffGridRate, later, 1000},
  };
  std::vector<DayFileRecord> byPath = days;
  std::sort(byPath.begin(), byPath.end(),
            [](const DayFileRecord& a, const DayFileRecord& b) { return a.path < b.path; });
  for (const std::vector<DayFileRecord>& order :
       {days, std::vector<DayFileRecord>(days.rbegin(), days.rend())}) {
    const TempDir root;
    Catalogue catalogue = openCatalogue(root.path().string());
    rebuildCatalogue(catalogue, order);
    EXPECT_EQ(tracesOf(catalogue), expected);
    EXPECT_EQ(dayFilesOf(catalogue), byPath);
  }
  // Over a catalogue that knew the trace's exact first sample: kept; a day file no longer
  // there drops, and with it the trace only it held; recordings stay.
  const TempDir root;
  Catalogue catalogue = openCatalogue(root.path().string());
  {
    Transaction transaction(catalogue, beginRun(catalogue, kMidnight, "before"));
    stageRecording(transaction, recording("card/F0001.sd", "d1"));
    // Ten samples are enough to hand the catalogue the exact first sample; the rebuild must
    // combine it with the length found in the day files.
    stageTrace(transaction, {kZ, kOffGridRate, first, 10});
    stageDayFile(transaction, dayFile(kZ, 9, kMidnight + 9 * kDay, 100.0, 50));
    commit(transaction);
  }
  // The day file of day 9 is not in the list, so its row and its 100 Hz trace must go. The days
  // are again out of order.
  rebuildCatalogue(catalogue, {days[2], days[0], days[1]});
  EXPECT_EQ(tracesOf(catalogue), (std::vector<TraceRecord>{{kZ, kOffGridRate, first, done}}));
  EXPECT_EQ(dayFilesOf(catalogue).size(), 3u);
  EXPECT_EQ(recordingsOf(catalogue).size(), 1u);
  // Rebuilt without it, the exact first sample comes back with the card that has it.
  const TempDir again;
  Catalogue rebuilt = openCatalogue(again.path().string());
  rebuildCatalogue(rebuilt, {days[0], days[1], days[2]});
  {
    Transaction transaction(rebuilt, beginRun(rebuilt, kMidnight, "the first card again"));
    // Staging a piece that is already covered must move the first sample to its exact time without
    // shortening the trace to ten samples.
    stageTrace(transaction, {kZ, kOffGridRate, first, 10});
    commit(transaction);
  }
  EXPECT_EQ(tracesOf(rebuilt), (std::vector<TraceRecord>{{kZ, kOffGridRate, first, done}}));
}

// Each refusal must throw a CatalogueError that names the row or the reason and the catalogue's
// file, and must leave the stored rows as they were.
TEST(CatalogueStore, RefusesRowsItCannotKeepNamingThem) {
  const TempDir root;
  Catalogue catalogue = openCatalogue(root.path().string());
  const DayFileRecord good = dayFile(kZ, 0, kMidnight, 100.0, 100);
  {
    Transaction transaction(catalogue, beginRun(catalogue, kMidnight, ""));
    stageDayFile(transaction, good);
    commit(transaction);
  }
  struct Case {
    std::function<void(Transaction&)> stage;
    std::string message;
  };
  DayFileRecord noRate = good;
  noRate.traces[0].rate = std::numeric_limits<double>::quiet_NaN();
  DayFileRecord empty = good;
  empty.traces[0].samples = 0;
  DayFileRecord beyond = good;
  // The last of the 100 samples would lie 0.99 s after a first sample that is only 1000 ns below
  // the largest NanoTime, so its time cannot be represented.
  beyond.traces[0].first = std::numeric_limits<NanoTime>::max() - 1000;
  DayFileRecord secondNoRate = good;
  // The first trace is good and only the second is bad: the day file must be refused as a whole,
  // not kept in part.
  secondNoRate.traces.push_back(noRate.traces[0]);
  const Case cases[] = {
      {[&](Transaction& t) { stageDayFile(t, noRate); },
       good.path + ": a trace of ZN.ST01.00.HHZ at nan Hz with 100 samples cannot be catalogued"},
      {[&](Transaction& t) { stageDayFile(t, secondNoRate); }, "at nan Hz"},
      {[&](Transaction& t) { stageDayFile(t, empty); }, "with 0 samples cannot be catalogued"},
      {[&](Transaction& t) { stageDayFile(t, beyond); }, "with 100 samples cannot be catalogued"},
      {[&](Transaction& t) {
         stageTrace(t, {kZ, 0.0, kMidnight, 10});
       },
       "a staged trace: a trace of ZN.ST01.00.HHZ at 0 Hz"},
      {[&](Transaction& t) {
         commit(t);
         stageRecording(t, recording("card/F0001.sd", "d1"));
       },
       "the transaction was committed already"},
      {[&](Transaction&) { beginRun(catalogue, kMidnight, ""); },
       "a transaction of this process is still open"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh transaction, which ends uncommitted at the end of the round. If it
    // stayed open, the next round's beginRun would be refused.
    Transaction transaction(catalogue, beginRun(catalogue, kMidnight, ""));
    try {
      c.stage(transaction);
      ADD_FAILURE() << "staged: " << c.message;
    } catch (const CatalogueError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
      EXPECT_EQ(error.file(), cataloguePath(root.path().string()));
    }
  }
  // The day file refused kept its row; no recording was staged after the commit.
  EXPECT_EQ(dayFilesOf(catalogue), std::vector<DayFileRecord>{good});
  EXPECT_TRUE(recordingsOf(catalogue).empty());
  // A rebuild or refresh given what it cannot keep changes nothing.
  EXPECT_THROW(rebuildCatalogue(catalogue, {dayFile(kN, 0, kMidnight, 100.0, 5), noRate}),
               CatalogueError);
  try {
    // Both entries are good by themselves; what is refused is the same path occurring twice in one
    // call.
    refreshDayFiles(catalogue, {good, good}, {});
    ADD_FAILURE() << "refreshed a day file given twice";
  } catch (const CatalogueError& error) {
    EXPECT_NE(std::string(error.what()).find(good.path + ": is given twice"), std::string::npos);
  }
  EXPECT_EQ(dayFilesOf(catalogue), std::vector<DayFileRecord>{good});
}

// A listing of path, size and modification time is compared with the stored rows; the differences
// are then read anew and the same listing must no longer show changes.
TEST(CatalogueStore, DayFilesChangedBehindItsBackAreFoundAndReadAnew) {
  const TempDir root;
  Catalogue catalogue = openCatalogue(root.path().string());
  const NanoTime first = kMidnight + 123456789;
  const DayFileRecord kept = dayFile(kN, 0, microseconds(first), kOffGridRate, 100);
  const DayFileRecord extended = dayFile(kZ, 0, microseconds(first), kOffGridRate, 100);
  const DayFileRecord removed = dayFile(kZ, 5, kMidnight + 5 * kDay, 100.0, 100);
  {
    Transaction transaction(catalogue, beginRun(catalogue, kMidnight, "before"));
    // Only the HHZ trace is staged with its exact first sample. The HHN trace is known from its
    // day file alone, which is why the two start 211 ns apart in the expected traces.
    stageTrace(transaction, {kZ, kOffGridRate, first, 100});
    for (const DayFileRecord& day : {kept, extended, removed}) {
      stageDayFile(transaction, day);
    }
    commit(transaction);
  }
  // A run killed after renaming its day files: one grew, one is new; one was deleted.
  const DayFileRecord grown =
      dayFile(kZ, 0, microseconds(first), kOffGridRate, 500, extended.size + 1);
  const DayFileRecord added = dayFile(kZ, 1, kMidnight + kDay, 100.0, 100);
  const StaleDayFiles stale = staleDayFiles(catalogue, {{kept.path, kept.size, kept.modified},
                                                        {grown.path, grown.size, grown.modified},
                                                        {added.path, added.size, added.modified}});
  // A file the catalogue has never seen counts as changed, just like one that grew; `gone` holds
  // stored paths missing from the listing.
  EXPECT_EQ(stale.changed, (std::vector<std::string>{grown.path, added.path}));
  EXPECT_EQ(stale.gone, std::vector<std::string>{removed.path});
  // Takes the new contents and drops the removed path in one call. The HHZ trace grows to 500
  // samples and keeps its exact first sample, and the trace held only by the removed file goes.
  refreshDayFiles(catalogue, {grown, added}, stale.gone);
  std::vector<DayFileRecord> expected{kept, grown, added};
  std::sort(expected.begin(), expected.end(),
            [](const DayFileRecord& a, const DayFileRecord& b) { return a.path < b.path; });
  EXPECT_EQ(dayFilesOf(catalogue), expected);
  EXPECT_EQ(tracesOf(catalogue),
            (std::vector<TraceRecord>{{kN, kOffGridRate, microseconds(first), 100},
                                      {kZ, kOffGridRate, first, 500},
                                      {kZ, 100.0, kMidnight + kDay, 100}}));
  EXPECT_TRUE(staleDayFiles(catalogue, {{kept.path, kept.size, kept.modified},
                                        {grown.path, grown.size, grown.modified},
                                        {added.path, added.size, added.modified}})
                  .changed.empty());
}

// What counts is the recording's fate and, within it, whether the channel has a stream. Duplicates
// and skipped recordings give nothing, even though their channels here carry streams.
TEST(CatalogueStore, StationMetadataComesFromArchivedChannelsOnly) {
  const TempDir root;
  Catalogue catalogue = openCatalogue(root.path().string());
  RecordingRecord archived = recording("card/F0001.sd", "d1");
  archived.channels[1].stream = {};  // a channel not archived
  RecordingRecord conflict = recording("card/F0002.sd", "d2");
  conflict.fate = Fate::keptAgainstConflict;
  // A day of its own tells this recording's channels from those of the first, which are otherwise
  // alike.
  conflict.span = Span{kMidnight + kDay, kMidnight + 2 * kDay};
  RecordingRecord duplicate = recording("card/backup/F0001.sd", "d1");
  duplicate.fate = Fate::sameAsArchived;
  RecordingRecord skipped = recording("card/F0003.sd", "d3");
  skipped.fate = Fate::skipped;
  {
    Transaction transaction(catalogue, beginRun(catalogue, kMidnight, ""));
    for (const RecordingRecord& r : {archived, conflict, duplicate, skipped}) {
      stageRecording(transaction, r);
    }
    commit(transaction);
  }
  const std::vector<ChannelRecording> channels = channelRecordingsOf(catalogue);
  // One channel from the archived recording, whose second has no stream, and two from the one kept
  // against a conflict.
  ASSERT_EQ(channels.size(), 3u);
  EXPECT_EQ(channels[0],
            (ChannelRecording{kZ, "UD", 100.0, 0.5f, 1.0f, archived.position, *archived.span}));
  EXPECT_EQ(channels[1].span, *conflict.span);
  EXPECT_EQ(channels[2].stream, kN);
}

// A database the catalogue must refuse, each for its own reason, naming its file.
TEST(CatalogueStore, RefusesWhatIsNoCatalogueOfThisVersionNamingTheFile) {
  // Writes the database with plain SQLite calls, past the catalogue's own code, so it can hold
  // what the catalogue itself would not make.
  const auto plant = [](const fs::path& root, const char* sql) {
    fs::create_directories(root / ".zarnsd");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(cataloguePath(root.string()).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  };
  struct Case {
    std::function<void(const fs::path&)> make;
    std::string message;
  };
  // The first case differs only in its version number. The second leaves the version at SQLite's
  // default of 0, as in an empty new database, so only its table tells it apart. The third has no
  // SQLite header, and in the fourth a plain file takes the folder's name.
  const Case cases[] = {
      {[&](const fs::path& root) { plant(root, "PRAGMA user_version = 2"); },
       "was made by a later version (catalogue version 2; this one reads 1)"},
      {[&](const fs::path& root) { plant(root, "CREATE TABLE t(x)"); },
       "is not a catalogue: it holds tables of its own"},
      {[](const fs::path& root) {
         fs::create_directories(root / ".zarnsd");
         fixture::writeBytes(cataloguePath(root.string()), std::vector<std::uint8_t>(4096, 'x'));
       },
       "file is not a database"},
      {[](const fs::path& root) {
         fs::create_directories(root);
         fixture::writeBytes(root / ".zarnsd", {1});
       },
       "cannot make the folder"},
  };
  for (const Case& c : cases) {
    const TempDir dir;
    // This folder does not exist yet, so each `make` has to create it before planting anything.
    const fs::path root = dir / "sds";
    c.make(root);
    try {
      openCatalogue(root.string());
      ADD_FAILURE() << "opened: " << c.message;
    } catch (const CatalogueError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
      // The folder's path is looked for and not the database's, because the last case fails before
      // there is a database; in the other cases it is the beginning of the database's path.
      EXPECT_NE(std::string(error.what()).find((root / ".zarnsd").string()), std::string::npos)
          << error.what();
    }
  }
}

}  // namespace

// Readable failures.
void PrintTo(const StreamId& s, std::ostream* out) {
  *out << s.network << "." << s.station << "." << s.location << "." << s.channel;
}
// googletest finds these overloads through the namespace of their argument, so they must stand in
// zarn::catalogue and not in the unnamed namespace above.
void PrintTo(const TraceRecord& t, std::ostream* out) {
  PrintTo(t.stream, out);
  *out << " rate " << t.rate << " first " << t.first << " samples " << t.samples;
}
void PrintTo(const DayFileRecord& d, std::ostream* out) {
  *out << d.path << " size " << d.size << " modified " << d.modified << " traces";
  for (const DayTraceSummary& t : d.traces) {
    *out << " [" << t.first << " " << t.last << " " << t.rate << " " << t.samples << "]";
  }
}
// Position, span, scales and comment are not printed, so two recordings that differ only there
// look the same in a failure message.
void PrintTo(const RecordingRecord& r, std::ostream* out) {
  *out << r.path << " " << r.digest << " fate " << static_cast<int>(r.fate) << " runs "
       << r.firstRun << "-" << r.lastRun << " channels " << r.channels.size();
}

}  // namespace zarn::catalogue
