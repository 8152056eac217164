/*
 * Writes the outcome of a run into the catalogue: the traces it archived, the rows of its day
 * files and what became of each recording. It first works out which runs have all their days as
 * meant; that list then decides which traces and recordings are staged, while day file rows are
 * staged regardless, as they describe files and not runs. Everything goes through one transaction,
 * committed only after the last row is staged. A catalogue error is reported and does not reach
 * the caller.
 */
#include "zarnsd/archive/archive_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

#include "card/content_digest.h"
#include "card/header_report.h"
#include "zarnsd/archive/archive_catalogue.h"

namespace zarn::sdtool {
namespace {

namespace cat = zarn::catalogue;

// Sixteen hexadecimal digits padded with zeros, so 255 gives "00000000000000ff"; the seventeenth
// char holds the terminator. No digest gives an empty text.
std::string digestText(const std::optional<std::uint64_t>& digest) {
  if (!digest) {
    return "";
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(*digest));
  return text;
}

// The first and the last sample, where the host places them; none without a time axis.
std::optional<cat::Span> spanOf(const CardRecording& recording) {
  if (!recording.start || !recording.sampleRate || recording.facts.recordCount < 1) {
    return std::nullopt;
  }
  const cat::NanoTime first = recording.hostStartsAtZero ? 0 : *recording.start;
  // n samples span n - 1 intervals: 1001 samples at 100 a second last 10 seconds, 10000000000
  // nanoseconds.
  const double length = std::round(static_cast<double>(recording.facts.recordCount - 1) /
                                   *recording.sampleRate * 1e9);
  cat::NanoTime last = 0;
  // The test is written as a negation so that a NaN length, as from one sample at rate 0, is
  // refused too. The upper bound keeps the cast within 64 bits; adding the start can still
  // overflow and is checked on its own.
  if (!(length >= 0 && length < 9e18) ||
      __builtin_add_overflow(first, static_cast<cat::NanoTime>(length), &last)) {
    return std::nullopt;
  }
  return cat::Span{first, last};
}

cat::RecordingRecord recordingRow(const CardRecording& recording, const std::string& digest,
                                  const Run* run) {
  cat::RecordingRecord row;
  row.path = recording.facts.path;
  row.size = recording.facts.fileSize;
  row.digest = digest;
  row.instrument = recording.instrument;
  // Without a readable header the row keeps just the path, size, digest and instrument set above.
  if (recording.facts.readability != Readability::readable) {
    return row;
  }
  const HeaderReport report = reportHeader(recording.facts);
  row.sampleRate = report.sampleRate;
  row.startTime = report.startTime;
  row.position = {report.latitude, report.longitude, report.elevation};
  row.comment = report.comment;
  row.span = spanOf(recording);
  for (std::size_t c = 0; c < report.channels.size(); ++c) {
    cat::RecordedChannel channel{
        report.channels[c].name, report.channels[c].scale, report.channels[c].gain, {}};
    // The run's codes are looked up by the header's channel index, so both lists must be in the
    // same order and the run's no shorter. A channel left out, or a recording without a run, keeps
    // its recorded name, scale and gain but gets no stream.
    if (run != nullptr && run->streams.channels[c] != kLeftOutChannel) {
      StreamCodes codes = run->streams.station;
      codes.channel = run->streams.channels[c];
      channel.stream = streamIdOf(codes);
    }
    row.channels.push_back(channel);
  }
  return row;
}

// Whether every day of each run is as the run means it.
std::vector<bool> completeRuns(const RunResults& results) {
  // A run counts as complete until one of its days is found wanting. If a run covers two days and
  // only the first is complete, the whole run is marked false; a day shared by two runs marks
  // both.
  std::vector<bool> complete(results.runs.size(), true);
  for (std::size_t d = 0; d < results.days.size(); ++d) {
    if (results.job.completeDays.contains(d)) {
      continue;
    }
    for (const Slice& slice : results.days[d].slices) {
      // The pointer difference is the run's index, which holds only while the slices point into
      // this very `runs` vector.
      complete[static_cast<std::size_t>(slice.run - results.runs.data())] = false;
    }
  }
  return complete;
}

void stageTraces(cat::Transaction& transaction, const RunResults& results,
                 const std::vector<bool>& complete) {
  for (std::size_t r = 0; r < results.runs.size(); ++r) {
    const Run& run = results.runs[r];
    const std::optional<cat::NanoTime> first = nanoTimeOf(run.start);
    // A run is passed over as a whole when a day is missing, its start does not fit in
    // nanoseconds, or it is listed as off the grid. That list is searched by address, so it must
    // hold pointers to these same runs.
    if (!complete[r] || !first || results.job.offGrid.contains(&run)) {
      continue;
    }
    for (const std::string& channel : run.streams.channels) {
      if (channel == kLeftOutChannel) {
        continue;
      }
      StreamCodes codes = run.streams.station;
      codes.channel = channel;
      // The grid the day files were written on: from the run's first sample's microsecond.
      cat::stageTrace(transaction,
                      {streamIdOf(codes), static_cast<double>(run.sampleRate), *first, run.total});
    }
  }
}

// In time order by stream, so that each day file continues the trace of the day before.
void stageDayFiles(cat::Transaction& transaction, const RunResults& results) {
  std::vector<const cat::DayFileRecord*> ordered;
  for (const cat::DayFileRecord& dayFile : results.job.dayFiles) {
    ordered.push_back(&dayFile);
  }
  // Within a stream the path sorts by time as plain text, because it begins with the year and ends
  // with a three-digit day: 2023's day 365 comes before 2024's day 001.
  const auto key = [](const cat::DayFileRecord* dayFile) {
    return std::tie(dayFile->stream, dayFile->path);
  };
  std::sort(ordered.begin(), ordered.end(),
            [&](const auto* a, const auto* b) { return key(a) < key(b); });
  for (const cat::DayFileRecord* dayFile : ordered) {
    cat::stageDayFile(transaction, *dayFile);
  }
}

void stageRecordings(cat::Transaction& transaction, const RunResults& results,
                     const std::vector<bool>& complete, const RunReports& reporter) {
  const std::vector<CardRecording>& recordings = results.inventory.recordings;
  // Digests the day files' reading took on the way, the others read now.
  std::vector<std::optional<std::uint64_t>> digests(recordings.size());
  std::vector<std::string> paths;
  std::vector<std::size_t> unread;
  for (std::size_t i = 0; i < recordings.size(); ++i) {
    if (const auto taken = results.job.digests.find(i); taken != results.job.digests.end()) {
      digests[i] = taken->second;
    } else {
      paths.push_back(recordings[i].facts.path);
      unread.push_back(i);
    }
  }
  const auto read = digestFiles(paths, results.options.threads);
  // The digests are matched by position: read[k] belongs to paths[k], which came from recording
  // unread[k].
  for (std::size_t k = 0; k < unread.size(); ++k) {
    digests[unread[k]] = read[k];
  }
  std::map<std::size_t, std::size_t> runOf;
  for (std::size_t r = 0; r < results.runs.size(); ++r) {
    for (const RunPart& part : results.runs[r].parts) {
      runOf[part.recording] = r;
    }
  }
  for (std::size_t i = 0; i < recordings.size(); ++i) {
    const CardRecording& recording = recordings[i];
    const auto run = runOf.find(i);
    const Run* taken = run == runOf.end() ? nullptr : &results.runs[run->second];
    cat::RecordingRecord row = recordingRow(recording, digestText(digests[i]), taken);
    // The order of these cases matters: a duplicate has no run of its own, so testing for a
    // missing run first would record it as skipped.
    if (recording.status != RecordingStatus::imported) {
      row.fate = cat::Fate::skipped;
      row.reason = recording.verdict.text;
    } else if (recording.duplicateOf) {
      const auto original = runOf.find(*recording.duplicateOf);
      if (original == runOf.end() || !complete[original->second]) {
        continue;  // its bytes are in the archive only as far as the original's are
      }
      row.fate = cat::Fate::sameAsArchived;
      row.duplicateOf = recordings[*recording.duplicateOf].facts.path;
      // The duplicate's own header is kept, but its streams are those of the original's run, where
      // the same samples are archived.
      row.channels = recordingRow(recording, row.digest, &results.runs[original->second]).channels;
    } else if (taken == nullptr) {
      row.fate = cat::Fate::skipped;
      // The reason is the first failure reported for this path, so it depends on the planning and
      // writing having used the same reporter.
      row.reason = reporter.firstFailureOf(recording.facts.path);
      if (row.reason.empty()) {
        row.reason = "not archived";
      }
    } else if (!complete[run->second]) {
      continue;  // some of its days are not in the archive as the run meant them
    } else if (results.job.conflicted.contains(i)) {
      // A recording without a conflict keeps the fate a new row starts with.
      row.fate = results.options.replace ? cat::Fate::replaced : cat::Fate::keptAgainstConflict;
    }
    cat::stageRecording(transaction, row);
  }
}

}  // namespace

void recordRun(cat::Catalogue& catalogue, cat::RunId run, const RunResults& results,
               RunReports& reporter) {
  // Completeness is worked out before the transaction opens, and an error while staging skips the
  // commit.
  try {
    const std::vector<bool> complete = completeRuns(results);
    cat::Transaction transaction(catalogue, run);
    stageTraces(transaction, results, complete);
    stageDayFiles(transaction, results);
    stageRecordings(transaction, results, complete, reporter);
    cat::commit(transaction);
  } catch (const cat::CatalogueError& error) {
    reporter.say(error.file(),
                 std::string(error.what()) +
                     ": the run is not recorded; the next run reads its day files anew",
                 true);
  }
}

}  // namespace zarn::sdtool
