// The plain records the catalogue stores and returns: runs, recordings, traces and day
// files, with the stream codes and times they are keyed by.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarn::catalogue {

// Nanoseconds since 1970-01-01T00:00:00 UTC.
using NanoTime = std::int64_t;
inline constexpr NanoTime kNanosecondsPerSecond = 1000000000;

using RunId = std::int64_t;

struct StreamId {
  std::string network;
  std::string station;
  std::string location;
  std::string channel;
  auto operator<=>(const StreamId&) const = default;
};

enum class RunOutcome { unfinished, complete, failed, interrupted };

struct RunRecord {
  RunId id = 0;
  NanoTime startedAt = 0;
  std::string commandLine;
  RunOutcome outcome = RunOutcome::unfinished;  // until the run says how it ended
  std::optional<NanoTime> finishedAt;
  std::string summary;  // the run's last words, e.g. its counts
  bool operator==(const RunRecord&) const = default;
};

// What became of a recording a run was given.
enum class Fate {
  archived,
  sameAsArchived,       // its bytes are another recording's, archived once (duplicateOf)
  keptAgainstConflict,  // archived; where its samples differ the archive's were kept
  replaced,             // archived; where its samples differ they replaced the archive's
  skipped,              // not archived (reason)
};

struct Position {
  float latitude = 0;  // decimal degrees
  float longitude = 0;
  float elevation = 0;  // metres
  bool operator==(const Position&) const = default;
};

// The first and the last sample.
struct Span {
  NanoTime first = 0;
  NanoTime last = 0;
  bool operator==(const Span&) const = default;
};

struct RecordedChannel {
  std::string name;  // as the header names it
  float scale = 0;
  float gain = 0;
  StreamId stream;  // the codes it was archived under; empty when not archived
  bool operator==(const RecordedChannel&) const = default;
};

// A recording as a run found it. It is keyed by its path and digest: recording the same
// pair again updates its row, so a re-run leaves one row however often it ran.
struct RecordingRecord {
  std::string path;  // as given to the run
  std::int64_t size = 0;
  std::string digest;  // the content digest, as its caller writes it
  std::int32_t instrument = 0;
  float sampleRate = 0;
  std::int64_t startTime = 0;  // the header's start, seconds as stored
  Position position;
  std::string comment;
  std::vector<RecordedChannel> channels;
  std::optional<Span> span;  // none when it has no place on the time axis
  Fate fate = Fate::archived;
  std::string duplicateOf;  // the path of the archived recording it is the same as
  std::string reason;       // why it was skipped
  RunId firstRun = 0;       // the run that first took it (set by the catalogue)
  RunId lastRun = 0;        // the last run that saw it (set by the catalogue)
  bool operator==(const RecordingRecord&) const = default;
};

// A trace of a stream: its sample k lies at first + k / rate, for k below samples. Traces
// and day files are matched by their exact rate: the header's float32 as a double, for
// those staged and those read back from day files alike.
struct TraceRecord {
  StreamId stream;
  double rate = 0;  // samples per second
  NanoTime first = 0;
  std::int64_t samples = 0;
  bool operator==(const TraceRecord&) const = default;
};

// One trace of a day file as read from it.
struct DayTraceSummary {
  NanoTime first = 0;  // the first and the last sample, as the records' times give them
  NanoTime last = 0;
  double rate = 0;
  std::int64_t samples = 0;
  bool operator==(const DayTraceSummary&) const = default;
};

struct DayFileRecord {
  std::string path;  // below the archive's root
  StreamId stream;
  std::int64_t size = 0;
  NanoTime modified = 0;  // the file's modification time
  std::vector<DayTraceSummary> traces;
  bool operator==(const DayFileRecord&) const = default;
};

// A day file as it stands on the disk, to tell whether the catalogue still describes it.
struct DayFileStamp {
  std::string path;
  std::int64_t size = 0;
  NanoTime modified = 0;
};

// One channel of one archived recording: what the station metadata is made of.
struct ChannelRecording {
  StreamId stream;
  std::string name;
  double rate = 0;
  float scale = 0;
  float gain = 0;
  Position position;
  Span span;
  bool operator==(const ChannelRecording&) const = default;
};

}  // namespace zarn::catalogue
