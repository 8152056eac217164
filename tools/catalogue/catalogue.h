// The catalogue of an archive: ROOT/.zarnsd/catalogue.sqlite, a record of what the
// archive's day files hold (their traces, each from its exact first sample), of every
// recording a run took and what became of it, and of the runs.
//
// It records only what stands on the disk: a run stages its rows in a Transaction and
// commits it after the day files those rows describe are renamed into place. A process
// that ends before the commit, killed or not, leaves the catalogue as it was; the day files
// are then ahead of it, never behind, and a re-run brings both up to date (every row is
// keyed, so recording the same recording, trace or day file again changes nothing).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "catalogue_error.h"
#include "catalogue_records.h"

namespace zarn::catalogue {

// The version of the tables, kept in the database's user_version.
inline constexpr int kSchemaVersion = 1;

// ROOT/.zarnsd/catalogue.sqlite.
std::string cataloguePath(const std::string& root);

class Connection;

// An open catalogue, closed when destroyed. Its procedures may be called from any thread.
class Catalogue {
 public:
  explicit Catalogue(std::unique_ptr<Connection> connection);
  ~Catalogue();
  Catalogue(Catalogue&&) noexcept;
  Catalogue& operator=(Catalogue&&) noexcept;

  Connection& connection() const { return *connection_; }
  std::mutex& lock() const { return *lock_; }
  const std::string& path() const;

 private:
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<std::mutex> lock_;
};

// Opens the catalogue of the archive at `root`, making the folder and the tables when
// there are none. Throws CatalogueError naming the file when it cannot be opened, is not a
// catalogue, or was made by a later version.
Catalogue openCatalogue(const std::string& root);

// The run's row, written at once with the outcome `unfinished`: a run that never finishes
// is seen as one by the next (see unfinishedRuns).
RunId beginRun(Catalogue& catalogue, NanoTime startedAt, const std::string& commandLine);
void finishRun(Catalogue& catalogue, RunId run, RunOutcome outcome, NanoTime finishedAt,
               const std::string& summary);

// Rows staged for one run, written to the database as they are staged but seen by no one
// (and kept by no crash) until commit. Destroyed uncommitted, it rolls them back. One at a
// time per Catalogue; staging may come from several threads.
class Transaction {
 public:
  Transaction(Catalogue& catalogue, RunId run);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  Catalogue& catalogue() const { return catalogue_; }
  RunId run() const { return run_; }
  struct Open;
  Open& open() const { return *open_; }

 private:
  Catalogue& catalogue_;
  RunId run_;
  std::unique_ptr<Open> open_;
};

// A recording, keyed by path and digest: its header values, channels, span and fate are
// the latest staged; firstRun stays the run that first took it.
void stageRecording(Transaction& transaction, const RecordingRecord& recording);

// A trace as the run wrote it, its first sample exact. One that continues a catalogued
// trace of the same stream and rate on its sample grid extends it; one that starts where
// a catalogued trace starts gives it its exact first sample.
void stageTrace(Transaction& transaction, const TraceRecord& trace);

// A day file as it was renamed into place, replacing what the catalogue said of it; its
// traces attach to the catalogued traces they continue.
void stageDayFile(Transaction& transaction, const DayFileRecord& dayFile);

// Makes every staged row durable at once. Call it after the day files they describe are
// in place.
void commit(Transaction& transaction);

std::vector<RunRecord> runsOf(Catalogue& catalogue);
std::vector<RunRecord> unfinishedRuns(Catalogue& catalogue);
std::vector<RecordingRecord> recordingsOf(Catalogue& catalogue);
std::optional<RecordingRecord> findRecording(Catalogue& catalogue, const std::string& path,
                                             const std::string& digest);
std::vector<TraceRecord> tracesOf(Catalogue& catalogue);
std::vector<DayFileRecord> dayFilesOf(Catalogue& catalogue);

// Where `time` falls on a catalogued trace of the stream at `rate`: the trace and the index
// of its sample at that time (within a microsecond), so that a day file extended later
// keeps its trace's sample grid. None when no trace of the stream has a sample there.
struct TracePlace {
  TraceRecord trace;
  std::int64_t index = 0;
  bool operator==(const TracePlace&) const = default;
};
std::optional<TracePlace> placeOnTrace(Catalogue& catalogue, const StreamId& stream, double rate,
                                       NanoTime time);

// The day files the catalogue does not describe as they stand: those on the disk whose
// size or modification time differ from its row or that have none, and those it holds that
// are no longer on the disk (`gone`).
struct StaleDayFiles {
  std::vector<std::string> changed;
  std::vector<std::string> gone;
};
StaleDayFiles staleDayFiles(Catalogue& catalogue, const std::vector<DayFileStamp>& onDisk);

// Brings the catalogue's day files and traces up to date with day files read anew (those
// staleDayFiles named), in one transaction: `read` replaces their rows, `gone` removes
// theirs. Recordings and runs are left as they are.
void refreshDayFiles(Catalogue& catalogue, const std::vector<DayFileRecord>& read,
                     const std::vector<std::string>& gone);

// Remakes the day files and traces from every day file of the archive, in one transaction:
// day files not in `all` are dropped, traces none of them holds are dropped, and traces are
// re-measured from the day files. A trace the catalogue knew keeps its exact first sample
// where its first day file still starts on it; otherwise its first sample is the day
// file's, to the microsecond. Recordings and runs cannot be read from day files and are
// left as they are (none after the catalogue was deleted).
void rebuildCatalogue(Catalogue& catalogue, const std::vector<DayFileRecord>& all);

// Every channel of every recording whose samples are in the archive (archived, kept
// against a conflict, replaced), for the station metadata. Recordings without a span, or
// the same as an archived one, are left out.
std::vector<ChannelRecording> channelRecordingsOf(Catalogue& catalogue);

}  // namespace zarn::catalogue
