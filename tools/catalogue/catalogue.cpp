/*
 * Keeps a SQLite database beside an archive that records runs, the recordings they handled, the
 * day files on disk and the continuous traces those files make up. Day-file traces are joined on a
 * sample grid: one that starts inside a catalogued trace, or directly after it, extends that row,
 * and otherwise it gets a row of its own. Writers either stage rows in a Transaction and commit
 * them together, or refresh and rebuild in a transaction of their own. Functions that query or
 * write an open catalogue hold its mutex, directly or through runsOf, because threads share one
 * connection; the helpers in the unnamed namespace expect it to be held.
 */
#include "catalogue.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "sqlite_connection.h"
#include "trace_grid.h"

namespace zarn::catalogue {

// Wraps the SQL transaction so that the Transaction destructor can end it at a chosen moment,
// while the catalogue's lock is held.
struct Transaction::Open {
  explicit Open(Connection& connection) : transaction(connection) {}
  SqlTransaction transaction;
};

namespace {

namespace fs = std::filesystem;

// A recording is identified by path and digest together, so new content under an old path gets a
// new row. In `traces`, end_ns is the time one sample past the last, stored so that a continuing
// trace can be found by query. Deleting a day file cascades to its day_file_traces rows, but the
// reference to `traces` does not cascade: a trace cannot be deleted while a day file still points
// to it. Changing this text alone does nothing to existing databases, since it runs only when the
// version is 0.
constexpr const char* kSchema = R"sql(
CREATE TABLE runs(
  id INTEGER PRIMARY KEY,
  started_ns INTEGER NOT NULL,
  command_line TEXT NOT NULL,
  outcome TEXT NOT NULL,
  finished_ns INTEGER,
  summary TEXT NOT NULL DEFAULT '');
CREATE TABLE recordings(
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL,
  digest TEXT NOT NULL,
  size INTEGER NOT NULL,
  instrument INTEGER NOT NULL,
  sample_rate REAL,
  start_time INTEGER NOT NULL,
  latitude REAL,
  longitude REAL,
  elevation REAL,
  comment TEXT NOT NULL,
  first_ns INTEGER,
  last_ns INTEGER,
  fate TEXT NOT NULL,
  duplicate_of TEXT NOT NULL,
  reason TEXT NOT NULL,
  first_run INTEGER NOT NULL REFERENCES runs(id),
  last_run INTEGER NOT NULL REFERENCES runs(id),
  UNIQUE(path, digest));
CREATE TABLE recording_channels(
  recording INTEGER NOT NULL REFERENCES recordings(id) ON DELETE CASCADE,
  channel INTEGER NOT NULL,
  name TEXT NOT NULL,
  scale REAL,
  gain REAL,
  network TEXT NOT NULL,
  station TEXT NOT NULL,
  location TEXT NOT NULL,
  code TEXT NOT NULL,
  PRIMARY KEY(recording, channel));
CREATE TABLE traces(
  id INTEGER PRIMARY KEY,
  network TEXT NOT NULL,
  station TEXT NOT NULL,
  location TEXT NOT NULL,
  channel TEXT NOT NULL,
  rate REAL NOT NULL,
  first_ns INTEGER NOT NULL,
  samples INTEGER NOT NULL,
  end_ns INTEGER NOT NULL,
  UNIQUE(network, station, location, channel, rate, first_ns));
CREATE TABLE day_files(
  path TEXT PRIMARY KEY,
  network TEXT NOT NULL,
  station TEXT NOT NULL,
  location TEXT NOT NULL,
  channel TEXT NOT NULL,
  size INTEGER NOT NULL,
  modified_ns INTEGER NOT NULL);
CREATE TABLE day_file_traces(
  path TEXT NOT NULL REFERENCES day_files(path) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  first_ns INTEGER NOT NULL,
  last_ns INTEGER NOT NULL,
  rate REAL NOT NULL,
  samples INTEGER NOT NULL,
  trace INTEGER NOT NULL REFERENCES traces(id),
  PRIMARY KEY(path, ordinal));
CREATE INDEX traces_of_day_files ON day_file_traces(trace);
)sql";

// These words are stored in the database, so changing one makes existing rows unreadable to
// valueOf. Three of them also stand literally in the query of channelRecordingsOf and must change
// with it.
constexpr std::array<std::pair<Fate, const char*>, 5> kFateNames{
    {{Fate::archived, "archived"},
     {Fate::sameAsArchived, "same-as-archived"},
     {Fate::keptAgainstConflict, "kept-against-conflict"},
     {Fate::replaced, "replaced"},
     {Fate::skipped, "skipped"}}};

// Stored as text in `runs`; a word changed here no longer matches the rows already written.
constexpr std::array<std::pair<RunOutcome, const char*>, 4> kOutcomeNames{
    {{RunOutcome::unfinished, "unfinished"},
     {RunOutcome::complete, "complete"},
     {RunOutcome::failed, "failed"},
     {RunOutcome::interrupted, "interrupted"}}};

// A value absent from the table gives an empty string, which valueOf would refuse when the row is
// read back, so a new enumerator needs its entry in the table.
template <typename Table, typename Enum>
std::string nameOf(const Table& table, Enum value) {
  for (const auto& [known, name] : table) {
    if (known == value) {
      return name;
    }
  }
  return "";
}

// The inverse of nameOf. An unknown word throws instead of falling back to a default, so one such
// row fails the whole listing that reads it.
template <typename Enum, typename Table>
Enum valueOf(const Table& table, const std::string& name, const Connection& connection) {
  for (const auto& [known, text] : table) {
    if (name == text) {
      return known;
    }
  }
  throw CatalogueError(connection.path(), "holds the unknown value \"" + name + "\"");
}

// The REAL columns hold floats; a value beyond the float range (a catalogue edited by hand)
// becomes an infinity instead of an undefined conversion.
float floatOf(double value) {
  // Infinities and NaN skip this branch and are cast as they are; 1e39, finite as a double but
  // above the float maximum of about 3.4e38, becomes infinity.
  if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
    return value > 0 ? std::numeric_limits<float>::infinity()
                     : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

// SQLite reports 0 for a database in which the number was never set, which openCatalogue takes as
// one still to be filled.
int userVersion(Connection& connection) {
  Statement version(connection, "PRAGMA user_version");
  return version.step() ? static_cast<int>(version.integer(0)) : 0;
}

// The tables and the version number are written in one transaction, so a process that dies midway
// cannot leave tables without their version or a version without its tables.
void createSchema(Connection& connection) {
  SqlTransaction transaction(connection);
  // Read again inside the transaction, because openCatalogue read it before this transaction began
  // and another process may have created the schema in between.
  if (userVersion(connection) != 0) {
    return;  // another process made it meanwhile
  }
  // Version 0 is also what an unrelated SQLite database usually reports, so having anything in its
  // schema is what tells it from an empty file.
  Statement tables(connection, "SELECT count(*) FROM sqlite_schema");
  if (tables.step() && tables.integer(0) != 0) {
    throw CatalogueError(connection.path(), "is not a catalogue: it holds tables of its own");
  }
  connection.execute(kSchema);
  connection.execute("PRAGMA user_version = " + std::to_string(kSchemaVersion));
  transaction.commit();
}

// Autocommit is off while a transaction is open on this connection. A write made then would join
// that transaction and stand or fall with it, so functions that need their own commit call this
// first, with the lock held.
void checkNoTransaction(Catalogue& catalogue) {
  if (sqlite3_get_autocommit(catalogue.connection().handle()) == 0) {
    throw CatalogueError(catalogue.path(), "a transaction of this process is still open");
  }
}

// Binds the four codes from parameter `index` on.
void bindStream(Statement& statement, int index, const StreamId& stream) {
  statement.bind(index, stream.network)
      .bind(index + 1, stream.station)
      .bind(index + 2, stream.location)
      .bind(index + 3, stream.channel);
}

// Expects the four codes in adjacent columns in the order network, station, location, channel, so
// every SELECT that feeds it must list them that way.
StreamId streamAt(const Statement& statement, int column) {
  return {statement.text(column), statement.text(column + 1), statement.text(column + 2),
          statement.text(column + 3)};
}

// Reads seven adjacent columns: the four codes, then rate, first_ns and samples. A SELECT that
// reorders them would swap values without an error.
TraceRecord traceAt(const Statement& statement, int column) {
  return {streamAt(statement, column), statement.real(column + 4), statement.integer(column + 5),
          statement.integer(column + 6)};
}

// A row of `traces` with the place of a sought time on it: index 0 is the first sample, and an
// index equal to the sample count is the slot directly after the last.
struct CataloguedTrace {
  std::int64_t id = 0;
  TraceRecord trace;
  std::int64_t index = 0;  // of the time looked for, on its grid
};

// The time of the sample after a trace's last, where a trace continuing it begins.
NanoTime endOf(NanoTime first, double rate, std::int64_t samples) {
  // The last sample may lie within the time range while the one after it does not; the largest
  // time then stands in, and the query on end_ns still finds the trace.
  return gridTime(first, rate, samples).value_or(INT64_MAX);
}

// The catalogued trace of the stream and rate that has `time` on its grid, at most one
// sample past its last: the latest starting of those.
std::optional<CataloguedTrace> traceWithTime(Connection& connection, const StreamId& stream,
                                             double rate, NanoTime time) {
  // The query only narrows the candidates, with the tolerance added on both sides so that a time
  // slightly off the grid is not lost; gridIndex makes the decision. Rates are compared exactly,
  // so traces whose rates differ at all are never joined.
  Statement candidates(connection,
                       "SELECT id, network, station, location, channel, rate, first_ns, samples "
                       "FROM traces WHERE network = ?1 AND station = ?2 AND location = ?3 AND "
                       "channel = ?4 AND rate = ?5 AND first_ns <= ?6 AND end_ns >= ?7 "
                       "ORDER BY first_ns DESC");
  bindStream(candidates, 1, stream);
  candidates.bind(5, rate)
      .bind(6, time > INT64_MAX - kGridTolerance ? INT64_MAX : time + kGridTolerance)
      .bind(7, time < INT64_MIN + kGridTolerance ? INT64_MIN : time - kGridTolerance);
  while (candidates.step()) {
    const TraceRecord trace = traceAt(candidates, 1);
    const std::optional<std::int64_t> index = gridIndex(trace.first, rate, time);
    // The upper bound is inclusive so that a continuation counts: a trace of 100 samples has
    // indices 0 to 99, and index 100 is where the next day's data begins.
    if (index && *index >= 0 && *index <= trace.samples) {
      return CataloguedTrace{candidates.integer(0), trace, *index};
    }
  }
  return std::nullopt;
}

// Without a precision, to_chars writes the shortest text that reads back as the same double, which
// fits well within 32 characters.
std::string decimal(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// A trace the grid can place: a positive finite rate, at least one sample, and its last
// sample's time within the NanoTime range. Checked before anything is written, so that
// the message names the day file, not a constraint of the database.
void checkTrace(const Connection& connection, const std::string& where, const StreamId& stream,
                double rate, NanoTime first, std::int64_t samples) {
  // The count is tested first, so samples - 1 is never negative when the grid is asked for the
  // last sample's time.
  if (samples < 1 || !gridTime(first, rate, samples - 1)) {
    throw CatalogueError(connection.path(), where + ": a trace of " + stream.network + "." +
                                                stream.station + "." + stream.location + "." +
                                                stream.channel + " at " + decimal(rate) +
                                                " Hz with " + std::to_string(samples) +
                                                " samples cannot be catalogued");
  }
}

// Checks every trace before any row of the file is written, with the file's path leading the
// message.
void checkDayFile(const Connection& connection, const DayFileRecord& dayFile) {
  for (const DayTraceSummary& summary : dayFile.traces) {
    checkTrace(connection, dayFile.path, dayFile.stream, summary.rate, summary.first,
               summary.samples);
  }
}

// The connection of a transaction still open: rows staged after its commit would each be
// committed at once.
Connection& stagingConnection(Transaction& transaction) {
  if (!transaction.open().transaction.isOpen()) {
    throw CatalogueError(transaction.catalogue().path(), "the transaction was committed already");
  }
  return transaction.catalogue().connection();
}

// Adds a trace to the catalogue or extends the one it continues; returns the row's id.
// An exact first sample replaces a catalogued one that was known only to the microsecond.
std::int64_t attachTrace(Connection& connection, const TraceRecord& trace, bool exactFirst) {
  // Looks up only the new trace's first sample, so a trace that starts before a catalogued one
  // gets its own row even if it runs into it.
  if (const auto known = traceWithTime(connection, trace.stream, trace.rate, trace.first)) {
    // Index 0 means both describe the same first sample within the grid's tolerance; at any later
    // index the new time is a sample inside the trace and must not move its start.
    const NanoTime first = exactFirst && known->index == 0 ? trace.first : known->trace.first;
    std::int64_t reach = 0;
    if (__builtin_add_overflow(known->index, trace.samples, &reach)) {
      reach = INT64_MAX;
    }
    // Extends but never shortens. With 100 samples known, a trace of 50 at index 100 reaches 150;
    // one of 30 at index 20 reaches 50, and the count stays 100.
    const std::int64_t samples = std::max(known->trace.samples, reach);
    Statement(connection,
              "UPDATE traces SET first_ns = ?1, samples = ?2, end_ns = ?3 WHERE id = ?4")
        .bind(1, first)
        .bind(2, samples)
        .bind(3, endOf(first, trace.rate, samples))
        .bind(4, known->id)
        .run();
    return known->id;
  }
  Statement insert(connection,
                   "INSERT INTO traces(network, station, location, channel, rate, first_ns, "
                   "samples, end_ns) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  bindStream(insert, 1, trace.stream);
  insert.bind(5, trace.rate)
      .bind(6, trace.first)
      .bind(7, trace.samples)
      .bind(8, endOf(trace.first, trace.rate, trace.samples))
      .run();
  // The id belongs to the last insert on this connection, so the lock must be held from the insert
  // to here.
  return sqlite3_last_insert_rowid(connection.handle());
}

// The foreign key cascade removes the file's day_file_traces rows as well. Rows in `traces` stay,
// even those no file uses any more, until dropTracesOfNoDayFile runs. A path that is not
// catalogued changes nothing.
void removeDayFile(Connection& connection, const std::string& path) {
  Statement(connection, "DELETE FROM day_files WHERE path = ?1").bind(1, path).run();
}

void insertDayFile(Connection& connection, const DayFileRecord& dayFile) {
  // The day_files row goes in first, because the rows of its traces refer to its path.
  Statement row(connection,
                "INSERT INTO day_files(path, network, station, location, channel, size, "
                "modified_ns) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  row.bind(1, dayFile.path);
  bindStream(row, 2, dayFile.stream);
  row.bind(6, dayFile.size).bind(7, dayFile.modified).run();
  Statement trace(connection,
                  "INSERT INTO day_file_traces(path, ordinal, first_ns, last_ns, rate, samples, "
                  "trace) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  std::int64_t ordinal = 0;
  for (const DayTraceSummary& summary : dayFile.traces) {
    // The last argument marks the start as not exact, so a day file never overwrites a first
    // sample already catalogued. The row below keeps the file's own times and count beside the id
    // of the longer trace it belongs to.
    const std::int64_t id = attachTrace(
        connection, {dayFile.stream, summary.rate, summary.first, summary.samples}, false);
    trace.bind(1, dayFile.path)
        .bind(2, ordinal++)
        .bind(3, summary.first)
        .bind(4, summary.last)
        .bind(5, summary.rate)
        .bind(6, summary.samples)
        .bind(7, id)
        .run();
  }
}

// Day files in the order their traces continue one another: by stream, then time, so a
// trace is extended day after day whatever order the caller read them in.
std::vector<const DayFileRecord*> inTimeOrder(const std::vector<DayFileRecord>& dayFiles) {
  // The pointers refer to the caller's vector, which must stay unchanged while the result is in
  // use.
  std::vector<const DayFileRecord*> ordered;
  for (const DayFileRecord& dayFile : dayFiles) {
    ordered.push_back(&dayFile);
  }
  const auto firstOf = [](const DayFileRecord* dayFile) {
    // A day file without traces keeps the largest time and so sorts last within its stream.
    NanoTime first = INT64_MAX;
    for (const DayTraceSummary& trace : dayFile->traces) {
      first = std::min(first, trace.first);
    }
    return first;
  };
  // The path settles ties, so the order does not depend on how the caller listed the files. Order
  // matters because attachTrace only extends forwards: day 2 stored before day 1 would leave two
  // rows where one belongs.
  std::sort(ordered.begin(), ordered.end(), [&](const DayFileRecord* a, const DayFileRecord* b) {
    return std::tuple(a->stream, firstOf(a), a->path) < std::tuple(b->stream, firstOf(b), b->path);
  });
  return ordered;
}

// Checked before they are sorted: a NaN rate would leave the order undefined.
void insertDayFiles(Connection& connection, const std::vector<DayFileRecord>& dayFiles) {
  // A repeated path would otherwise run into the primary key of day_files; caught here, the
  // message names the file and nothing of this batch has been inserted yet.
  std::set<std::string> paths;
  for (const DayFileRecord& dayFile : dayFiles) {
    checkDayFile(connection, dayFile);
    if (!paths.insert(dayFile.path).second) {
      throw CatalogueError(connection.path(), dayFile.path + ": is given twice");
    }
  }
  for (const DayFileRecord* dayFile : inTimeOrder(dayFiles)) {
    // A copy, since the caller's record is const. Its traces are put in time order for the same
    // reason as the files, and that order becomes the ordinal in which dayFilesOf returns them.
    DayFileRecord sorted = *dayFile;
    std::sort(sorted.traces.begin(), sorted.traces.end(),
              [](const DayTraceSummary& a, const DayTraceSummary& b) {
                return std::tie(a.first, a.rate, a.samples) < std::tie(b.first, b.rate, b.samples);
              });
    insertDayFile(connection, sorted);
  }
}

// The trace column is declared NOT NULL, which this depends on: a single NULL in the list would
// make NOT IN match no row. It also removes traces staged on their own that no day file has taken
// up.
void dropTracesOfNoDayFile(Connection& connection) {
  connection.execute("DELETE FROM traces WHERE id NOT IN (SELECT trace FROM day_file_traces)");
}

// The stored channel number sets the order but is not returned, so a channel is known to callers
// by its position in the vector.
std::vector<RecordedChannel> channelsOf(Connection& connection, std::int64_t recording) {
  Statement rows(connection,
                 "SELECT name, scale, gain, network, station, location, code FROM "
                 "recording_channels WHERE recording = ?1 ORDER BY channel");
  rows.bind(1, recording);
  std::vector<RecordedChannel> channels;
  while (rows.step()) {
    channels.push_back(
        {rows.text(0), floatOf(rows.real(1)), floatOf(rows.real(2)), streamAt(rows, 3)});
  }
  return channels;
}

// recordingAt reads these columns by number, so a column added or moved here must be followed
// there. The text stops after the table name so that callers can append a WHERE or ORDER BY.
constexpr const char* kRecordingColumns =
    "SELECT id, path, size, digest, instrument, sample_rate, start_time, latitude, longitude, "
    "elevation, comment, first_ns, last_ns, fate, duplicate_of, reason, first_run, last_run "
    "FROM recordings";

RecordingRecord recordingAt(Connection& connection, const Statement& row) {
  RecordingRecord recording;
  recording.path = row.text(1);
  recording.size = row.integer(2);
  recording.digest = row.text(3);
  recording.instrument = static_cast<std::int32_t>(row.integer(4));
  recording.sampleRate = floatOf(row.real(5));
  recording.startTime = row.integer(6);
  recording.position = {floatOf(row.real(7)), floatOf(row.real(8)), floatOf(row.real(9))};
  recording.comment = row.text(10);
  // stageRecording writes both ends of the span or neither, so testing first_ns is enough.
  if (!row.isNull(11)) {
    recording.span = Span{row.integer(11), row.integer(12)};
  }
  recording.fate = valueOf<Fate>(kFateNames, row.text(13), connection);
  recording.duplicateOf = row.text(14);
  recording.reason = row.text(15);
  recording.firstRun = row.integer(16);
  recording.lastRun = row.integer(17);
  // Runs a second query on the same connection while the caller's row is still current, which is
  // why the caller keeps the lock throughout.
  recording.channels = channelsOf(connection, row.integer(0));
  return recording;
}

// Column numbers follow the SELECT in runsOf. The finish time is NULL until finishRun sets it.
RunRecord runAt(const Statement& row, const Connection& connection) {
  RunRecord run;
  run.id = row.integer(0);
  run.startedAt = row.integer(1);
  run.commandLine = row.text(2);
  run.outcome = valueOf<RunOutcome>(kOutcomeNames, row.text(3), connection);
  if (!row.isNull(4)) {
    run.finishedAt = row.integer(4);
  }
  run.summary = row.text(5);
  return run;
}

}  // namespace

std::string cataloguePath(const std::string& root) {
  return (fs::path(root) / ".zarnsd" / "catalogue.sqlite").string();
}

// The mutex sits behind a pointer because a std::mutex cannot be moved, while a Catalogue is
// returned by value and must be. After a move the source holds neither connection nor lock and
// must not be used.
Catalogue::Catalogue(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)), lock_(std::make_unique<std::mutex>()) {}
Catalogue::~Catalogue() = default;
Catalogue::Catalogue(Catalogue&&) noexcept = default;
Catalogue& Catalogue::operator=(Catalogue&&) noexcept = default;

const std::string& Catalogue::path() const {
  return connection_->path();
}

// Creates the folder and the schema when they are missing, so opening the catalogue of a new
// archive yields an empty one.
Catalogue openCatalogue(const std::string& root) {
  const std::string path = cataloguePath(root);
  std::error_code error;
  // SQLite creates a database file but not the folders above it. A folder that already exists is
  // not an error here.
  fs::create_directories(fs::path(path).parent_path(), error);
  if (error) {
    throw CatalogueError(fs::path(path).parent_path().string(),
                         "cannot make the folder: " + error.message());
  }
  // Foreign keys are a setting of each connection, and SQLite ignores a change to it inside a
  // transaction. It is therefore set before createSchema begins one; without it, deleting a day
  // file would leave its trace rows behind.
  auto connection = std::make_unique<Connection>(path);
  // The rollback journal works on every file system an archive may live on; FULL makes
  // each commit durable before it returns.
  connection->execute("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL");
  const int version = userVersion(*connection);
  // Refused before anything is read or written, since the tables of a newer schema may not mean
  // what the queries here assume.
  if (version > kSchemaVersion) {
    throw CatalogueError(path, "was made by a later version (catalogue version " +
                                   std::to_string(version) + "; this one reads " +
                                   std::to_string(kSchemaVersion) + ")");
  }
  if (version == 0) {
    createSchema(*connection);
  }
  return Catalogue(std::move(connection));
}

// The row is committed at once, before the work it describes. A process that dies later therefore
// leaves it marked unfinished, which is how unfinishedRuns finds it.
RunId beginRun(Catalogue& catalogue, NanoTime startedAt, const std::string& commandLine) {
  const std::lock_guard lock(catalogue.lock());
  checkNoTransaction(catalogue);
  Statement insert(catalogue.connection(),
                   "INSERT INTO runs(started_ns, command_line, outcome) VALUES(?1, ?2, ?3)");
  insert.bind(1, startedAt)
      .bind(2, commandLine)
      .bind(3, nameOf(kOutcomeNames, RunOutcome::unfinished))
      .run();
  return sqlite3_last_insert_rowid(catalogue.connection().handle());
}

// Refuses to run inside an open Transaction, where a later rollback would take the outcome with
// it; the caller must end its Transaction first.
void finishRun(Catalogue& catalogue, RunId run, RunOutcome outcome, NanoTime finishedAt,
               const std::string& summary) {
  const std::lock_guard lock(catalogue.lock());
  checkNoTransaction(catalogue);
  Statement(catalogue.connection(),
            "UPDATE runs SET outcome = ?1, finished_ns = ?2, summary = ?3 WHERE id = ?4")
      .bind(1, nameOf(kOutcomeNames, outcome))
      .bind(2, finishedAt)
      .bind(3, summary)
      .bind(4, run)
      .run();
}

// The lock is held only while the transaction begins, not for its lifetime. Between staging calls
// other threads can read, and on the shared connection they see rows staged but not yet committed.
// The object refers to the catalogue, which must neither be moved nor destroyed before it.
Transaction::Transaction(Catalogue& catalogue, RunId run) : catalogue_(catalogue), run_(run) {
  const std::lock_guard lock(catalogue.lock());
  checkNoTransaction(catalogue);
  open_ = std::make_unique<Open>(catalogue.connection());
}

Transaction::~Transaction() {
  const std::lock_guard lock(catalogue_.lock());
  // Destroyed explicitly here so that the SQL transaction ends while the lock is held; left to the
  // members' own destruction, that would happen after the lock is released.
  open_.reset();
}

// Writes the recording or updates the row with the same path and digest, then replaces its
// channels. The update list leaves out first_run, so a recording met in run 3 and again in run 7
// keeps first_run 3 and gets last_run 7; a new row has the current run in both.
void stageRecording(Transaction& transaction, const RecordingRecord& recording) {
  const std::lock_guard lock(transaction.catalogue().lock());
  Connection& connection = stagingConnection(transaction);
  Statement upsert(
      connection,
      "INSERT INTO recordings(path, digest, size, instrument, sample_rate, start_time, "
      "latitude, longitude, elevation, comment, first_ns, last_ns, fate, duplicate_of, reason, "
      "first_run, last_run) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
      "?15, ?16, ?16) ON CONFLICT(path, digest) DO UPDATE SET size = excluded.size, "
      "instrument = excluded.instrument, sample_rate = excluded.sample_rate, "
      "start_time = excluded.start_time, latitude = excluded.latitude, "
      "longitude = excluded.longitude, elevation = excluded.elevation, "
      "comment = excluded.comment, first_ns = excluded.first_ns, last_ns = excluded.last_ns, "
      "fate = excluded.fate, duplicate_of = excluded.duplicate_of, reason = excluded.reason, "
      "last_run = excluded.last_run");
  upsert.bind(1, recording.path)
      .bind(2, recording.digest)
      .bind(3, recording.size)
      .bind(4, std::int64_t{recording.instrument})
      .bind(5, double{recording.sampleRate})
      .bind(6, recording.startTime)
      .bind(7, double{recording.position.latitude})
      .bind(8, double{recording.position.longitude})
      .bind(9, double{recording.position.elevation})
      .bind(10, recording.comment);
  if (recording.span) {
    upsert.bind(11, recording.span->first).bind(12, recording.span->last);
  } else {
    // Two NULLs record that the recording has no time span, which also keeps it out of
    // channelRecordingsOf.
    upsert.bindNull(11).bindNull(12);
  }
  upsert.bind(13, nameOf(kFateNames, recording.fate))
      .bind(14, recording.duplicateOf)
      .bind(15, recording.reason)
      .bind(16, transaction.run())
      .run();
  // Looked up by its key, because SQLite's last insert id is not set when the statement took the
  // update path.
  Statement id(connection, "SELECT id FROM recordings WHERE path = ?1 AND digest = ?2");
  id.bind(1, recording.path).bind(2, recording.digest);
  if (!id.step()) {
    connection.fail("lost the recording " + recording.path);
  }
  const std::int64_t row = id.integer(0);
  // The old channels are cleared first: their numbers would collide with the new ones, and a
  // recording that now has fewer would keep leftovers.
  Statement(connection, "DELETE FROM recording_channels WHERE recording = ?1").bind(1, row).run();
  Statement channel(connection,
                    "INSERT INTO recording_channels(recording, channel, name, scale, gain, "
                    "network, station, location, code) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  for (std::size_t c = 0; c < recording.channels.size(); ++c) {
    const RecordedChannel& recorded = recording.channels[c];
    channel.bind(1, row)
        .bind(2, static_cast<std::int64_t>(c))
        .bind(3, recorded.name)
        .bind(4, double{recorded.scale})
        .bind(5, double{recorded.gain});
    bindStream(channel, 6, recorded.stream);
    channel.run();
  }
}

// The start given here counts as exact, so it replaces the start of a catalogued trace whose first
// sample it matches. The trace still needs a day file that refers to it, or the next refresh or
// rebuild drops it.
void stageTrace(Transaction& transaction, const TraceRecord& trace) {
  const std::lock_guard lock(transaction.catalogue().lock());
  Connection& connection = stagingConnection(transaction);
  checkTrace(connection, "a staged trace", trace.stream, trace.rate, trace.first, trace.samples);
  attachTrace(connection, trace, true);
}

// The old row is removed first because the path is the primary key. Traces that only the old
// version used are not dropped here; that is left to refreshDayFiles and rebuildCatalogue.
void stageDayFile(Transaction& transaction, const DayFileRecord& dayFile) {
  const std::lock_guard lock(transaction.catalogue().lock());
  Connection& connection = stagingConnection(transaction);
  checkDayFile(connection, dayFile);
  removeDayFile(connection, dayFile.path);
  insertDayFiles(connection, {dayFile});
}

// From here on stagingConnection refuses further rows, so more work needs a new Transaction.
void commit(Transaction& transaction) {
  const std::lock_guard lock(transaction.catalogue().lock());
  transaction.open().transaction.commit();
}

std::vector<RunRecord> runsOf(Catalogue& catalogue) {
  const std::lock_guard lock(catalogue.lock());
  Statement rows(catalogue.connection(),
                 "SELECT id, started_ns, command_line, outcome, finished_ns, summary FROM runs "
                 "ORDER BY id");
  std::vector<RunRecord> runs;
  while (rows.step()) {
    runs.push_back(runAt(rows, catalogue.connection()));
  }
  return runs;
}

// Takes no lock of its own: runsOf does, and the mutex is not recursive, so locking here as well
// would deadlock.
std::vector<RunRecord> unfinishedRuns(Catalogue& catalogue) {
  std::vector<RunRecord> runs = runsOf(catalogue);
  std::erase_if(runs, [](const RunRecord& run) { return run.outcome != RunOutcome::unfinished; });
  return runs;
}

// The lock covers the whole listing, including the channel query that recordingAt makes for each
// row.
std::vector<RecordingRecord> recordingsOf(Catalogue& catalogue) {
  const std::lock_guard lock(catalogue.lock());
  Statement rows(catalogue.connection(),
                 (std::string(kRecordingColumns) + " ORDER BY path, digest").c_str());
  std::vector<RecordingRecord> recordings;
  while (rows.step()) {
    recordings.push_back(recordingAt(catalogue.connection(), rows));
  }
  return recordings;
}

// At most one row can match, since path and digest are unique together.
std::optional<RecordingRecord> findRecording(Catalogue& catalogue, const std::string& path,
                                             const std::string& digest) {
  const std::lock_guard lock(catalogue.lock());
  Statement row(catalogue.connection(),
                (std::string(kRecordingColumns) + " WHERE path = ?1 AND digest = ?2").c_str());
  row.bind(1, path).bind(2, digest);
  if (!row.step()) {
    return std::nullopt;
  }
  return recordingAt(catalogue.connection(), row);
}

std::vector<TraceRecord> tracesOf(Catalogue& catalogue) {
  const std::lock_guard lock(catalogue.lock());
  Statement rows(catalogue.connection(),
                 "SELECT network, station, location, channel, rate, first_ns, samples FROM "
                 "traces ORDER BY network, station, location, channel, first_ns, rate");
  std::vector<TraceRecord> traces;
  while (rows.step()) {
    traces.push_back(traceAt(rows, 0));
  }
  return traces;
}

// Two statements run side by side: the outer one steps through the files, while the inner one is
// bound anew to each path.
std::vector<DayFileRecord> dayFilesOf(Catalogue& catalogue) {
  const std::lock_guard lock(catalogue.lock());
  Connection& connection = catalogue.connection();
  Statement files(connection,
                  "SELECT path, network, station, location, channel, size, modified_ns FROM "
                  "day_files ORDER BY path");
  Statement traces(connection,
                   "SELECT first_ns, last_ns, rate, samples FROM day_file_traces WHERE path = ?1 "
                   "ORDER BY ordinal");
  std::vector<DayFileRecord> dayFiles;
  while (files.step()) {
    DayFileRecord dayFile{
        files.text(0), streamAt(files, 1), files.integer(5), files.integer(6), {}};
    traces.bind(1, dayFile.path);
    while (traces.step()) {
      dayFile.traces.push_back(
          {traces.integer(0), traces.integer(1), traces.real(2), traces.integer(3)});
    }
    // SQLite does not accept new bindings on a statement that has been stepped until it is reset,
    // so the next file depends on this.
    traces.reset();
    dayFiles.push_back(std::move(dayFile));
  }
  return dayFiles;
}

// The index may equal the trace's sample count, which means the time falls directly after its last
// sample: on a trace of 100 samples, 100 is a continuation and 99 the last sample held.
std::optional<TracePlace> placeOnTrace(Catalogue& catalogue, const StreamId& stream, double rate,
                                       NanoTime time) {
  const std::lock_guard lock(catalogue.lock());
  const auto known = traceWithTime(catalogue.connection(), stream, rate, time);
  if (!known) {
    return std::nullopt;
  }
  return TracePlace{known->trace, known->index};
}

// Compares size and modification time only; no file is opened. A file on disk that the catalogue
// does not know counts as changed, so the caller reads it like one that was altered.
StaleDayFiles staleDayFiles(Catalogue& catalogue, const std::vector<DayFileStamp>& onDisk) {
  const std::lock_guard lock(catalogue.lock());
  std::map<std::string, std::pair<std::int64_t, NanoTime>> known;
  Statement rows(catalogue.connection(), "SELECT path, size, modified_ns FROM day_files");
  while (rows.step()) {
    known[rows.text(0)] = {rows.integer(1), rows.integer(2)};
  }
  StaleDayFiles stale;
  for (const DayFileStamp& stamp : onDisk) {
    const auto at = known.find(stamp.path);
    if (at == known.end() || at->second != std::pair(stamp.size, stamp.modified)) {
      stale.changed.push_back(stamp.path);
    }
    if (at != known.end()) {
      // Whatever is left in the map after the loop was not found on disk, and the map's order
      // already has those paths sorted.
      known.erase(at);
    }
  }
  for (const auto& [path, stamp] : known) {
    stale.gone.push_back(path);
  }
  std::sort(stale.changed.begin(), stale.changed.end());
  return stale;
}

// Takes the day files read anew and the paths that vanished, and applies both in one transaction,
// so a record that fails its check leaves nothing committed.
void refreshDayFiles(Catalogue& catalogue, const std::vector<DayFileRecord>& read,
                     const std::vector<std::string>& gone) {
  const std::lock_guard lock(catalogue.lock());
  checkNoTransaction(catalogue);
  Connection& connection = catalogue.connection();
  SqlTransaction transaction(connection);
  // Every replaced file is removed before any is inserted, since a path still present would
  // violate the primary key.
  for (const DayFileRecord& dayFile : read) {
    removeDayFile(connection, dayFile.path);
  }
  for (const std::string& path : gone) {
    removeDayFile(connection, path);
  }
  // Attached before the traces of no day file are dropped, so that a trace whose first
  // day file was read anew keeps its exact first sample.
  insertDayFiles(connection, read);
  dropTracesOfNoDayFile(connection);
  transaction.commit();
}

// Rebuilds the day files from the full list given, but keeps the rows of `traces` for their first
// samples, which may be more exact than what the files hold.
void rebuildCatalogue(Catalogue& catalogue, const std::vector<DayFileRecord>& all) {
  const std::lock_guard lock(catalogue.lock());
  checkNoTransaction(catalogue);
  Connection& connection = catalogue.connection();
  SqlTransaction transaction(connection);
  // Each trace shrinks to zero samples at its start, so only a time at index 0 still finds it. A
  // day-file trace of 500 samples beginning there gives a reach of 0 + 500 and keeps the stored
  // start. Rows that nothing finds again are dropped below.
  connection.execute("DELETE FROM day_files; UPDATE traces SET samples = 0, end_ns = first_ns");
  insertDayFiles(connection, all);
  dropTracesOfNoDayFile(connection);
  transaction.commit();
}

std::vector<ChannelRecording> channelRecordingsOf(Catalogue& catalogue) {
  const std::lock_guard lock(catalogue.lock());
  // Only recordings whose fate is one of the three listed count; those skipped or the same as
  // archived ones are left out, as are channels with an empty code and recordings without a span.
  // The span's columns can therefore be read below without a NULL test.
  Statement rows(catalogue.connection(),
                 "SELECT c.network, c.station, c.location, c.code, c.name, r.sample_rate, "
                 "c.scale, c.gain, r.latitude, r.longitude, r.elevation, r.first_ns, r.last_ns "
                 "FROM recordings r JOIN recording_channels c ON c.recording = r.id "
                 "WHERE r.fate IN ('archived', 'kept-against-conflict', 'replaced') "
                 "AND r.first_ns IS NOT NULL AND c.code != '' "
                 "ORDER BY r.path, r.digest, c.channel");
  std::vector<ChannelRecording> channels;
  while (rows.step()) {
    channels.push_back({streamAt(rows, 0),
                        rows.text(4),
                        static_cast<double>(floatOf(rows.real(5))),
                        floatOf(rows.real(6)),
                        floatOf(rows.real(7)),
                        {floatOf(rows.real(8)), floatOf(rows.real(9)), floatOf(rows.real(10))},
                        {rows.integer(11), rows.integer(12)}});
  }
  return channels;
}

}  // namespace zarn::catalogue
