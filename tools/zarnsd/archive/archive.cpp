/*
 * Carries one archive run from its options to its exit status. Options, units and the station
 * table are checked first; then the inputs are walked, inventoried and grouped into runs and days,
 * all before the lock on the root is taken. Under the lock the catalogue is brought up to date,
 * workers write the day files, and the run's record, the station metadata and the outcome follow
 * in that order. One RunReports gathers the messages and decides the status of a run that reaches
 * its end, while signals are polled between the steps.
 */
#include "zarnsd/archive/archive.h"

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "card/card_walk.h"
#include "card/content_digest.h"
#include "card/header_report.h"
#include "common/display_text.h"
#include "common/time.h"
#include "common/tool_error.h"
#include "seed/station_table.h"
#include "zarnsd/archive/archive_catalogue.h"
#include "zarnsd/archive/archive_options.h"
#include "zarnsd/archive/archive_plan.h"
#include "zarnsd/archive/archive_record.h"
#include "zarnsd/archive/day_files.h"
#include "zarnsd/archive/root_lock.h"
#include "zarnsd/io/error_report.h"
#include "zarnsd/io/interrupt_watch.h"
#include "zarnsd/io/output_file.h"
#include "zarnsd/stationxml/archive_metadata.h"

namespace zarn::sdtool {
namespace {

namespace fs = std::filesystem;
namespace cat = zarn::catalogue;

// Compares the files themselves, so two spellings of a path or a link to it count as the same. An
// error counts as different, which lets a metadata file that does not exist yet pass.
bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

// The station metadata never replaces an input of the run nor a file of the archive.
void checkStationXmlDestination(const ArchiveOptions& options, const CardWalk& walk) {
  const fs::path xml = *options.stationXml;
  const auto refuse = [&](const std::string& what) {
    throw ToolError(xml.string(), what + ": the station metadata may not replace it");
  };
  checkOutsideArchive(xml.string(), options.root);
  if (options.stationTable && sameFile(xml, *options.stationTable)) {
    refuse("is the station table");
  }
  for (const std::string& recording : walk.recordings) {
    if (sameFile(xml, recording)) {
      refuse("is the recording " + recording + " of the card");
    }
  }
}

// Goes through the whole inventory before any grouping, so each recording left out is named with
// its verdict even when the run later stops early.
void reportUnarchived(const CardInventory& inventory, RunReports& reporter) {
  for (const CardRecording& recording : inventory.recordings) {
    if (recording.status != RecordingStatus::imported) {
      reporter.say(recording.facts.path, recording.verdict.text + ": not archived", true);
    }
  }
}

// The day file total is the sum of both counters: 3 written and 2 unchanged read "into 5 day files
// (3 written, 2 unchanged)". The clause on unread recordings appears only when there are some.
std::string summaryText(std::size_t traces, std::int64_t written, std::int64_t unchanged,
                        std::size_t unread, const ArchiveOptions& options) {
  std::ostringstream text;
  text << "archived " << traces << (traces == 1 ? " trace" : " traces") << " into "
       << written + unchanged << " day files under " << fileNameText(options.root) << " ("
       << written << " written, " << unchanged << " unchanged)";
  if (unread > 0) {
    text << "; " << unread << (unread == 1 ? " recording" : " recordings")
         << " could not be read whole and " << (unread == 1 ? "is" : "are")
         << " not archived whole";
  }
  return text.str();
}

cat::NanoTime now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The catalogue, or no run: an archive whose record cannot be kept is not written to.
cat::Catalogue openArchiveCatalogue(const std::string& root) {
  // The catalogue's own error type is turned into ToolError, which leaves archiveRecordings before
  // a worker has started.
  try {
    return cat::openCatalogue(root);
  } catch (const cat::CatalogueError& error) {
    throw ToolError(error.file(), std::string(error.what()) + ": nothing is archived");
  }
}

// Brings the catalogue up to date with the day files (a killed run's, another tool's, or all
// of them for an archive without a catalogue), closes the runs that never finished, and
// begins this one.
cat::RunId startRun(cat::Catalogue& catalogue, const ArchiveOptions& options,
                    RunReports& reporter) {
  try {
    // Has to be asked before bringUpToDate, which may fill the catalogue. A new archive has an
    // empty one too, so the message below also needs day files to have been read.
    const bool rebuilt = cat::dayFilesOf(catalogue).empty();
    const std::size_t read = bringUpToDate(catalogue, options.root, options.threads, reporter);
    if (rebuilt && read > 0) {
      reporter.say(cat::cataloguePath(options.root),
                   "made anew from " + std::to_string(read) +
                       " day files: the recordings archived before and their runs are not known",
                   false);
    }
    // The caller holds the root lock, so a run still open here is not one at work. Closing them
    // before beginRun keeps this run out of the list.
    for (const cat::RunRecord& unfinished : cat::unfinishedRuns(catalogue)) {
      cat::finishRun(catalogue, unfinished.id, cat::RunOutcome::interrupted, now(),
                     "ended before it finished: the next run read its day files anew");
    }
    return cat::beginRun(catalogue, now(), options.commandLine);
  } catch (const cat::CatalogueError& error) {
    throw ToolError(error.file(), std::string(error.what()) + ": nothing is archived");
  }
}

// The day files are already dealt with when this is called, so a catalogue error is reported
// instead of thrown and the caller still reaches its own return.
void finishArchiveRun(cat::Catalogue& catalogue, cat::RunId run, cat::RunOutcome outcome,
                      const std::string& summary, RunReports& reporter) {
  try {
    cat::finishRun(catalogue, run, outcome, now(), summary);
  } catch (const cat::CatalogueError& error) {
    reporter.say(error.file(), error.what(), true);
  }
}

}  // namespace

int archiveRecordings(const ArchiveOptions& options) {
  if (options.root.empty()) {
    throw UsageError("-o: the archive's root folder has an empty name");
  }
  // A reader of the messages that goes away (`2>&1 | head`) must not end the run between a
  // day file's temporary and its rename: the messages are then lost, the archive is not.
  std::signal(SIGPIPE, SIG_IGN);
  checkOptionCodes(options);
  const MetadataUnits units = metadataUnits(options.unit, options.scaleUnit);
  std::optional<StationTable> table;
  if (options.stationTable) {
    table = readStationTable(*options.stationTable);
    checkSensorUnits(*table, *options.stationTable, units);
  }
  // The error_code overloads keep a file system error from throwing. A root that does not exist
  // passes, since a first run has none.
  std::error_code error;
  if (fs::exists(options.root, error) && !fs::is_directory(options.root, error)) {
    throw ToolError(options.root, "is not a folder");
  }
  // Needs only the options, so it comes before the cards are walked. The check against the
  // recordings has to wait for the walk.
  if (options.stationXml) {
    checkStationXmlReplaceable(*options.stationXml, options.replaceStationXml);
  }
  RunReports reporter;
  // From here a signal stops the run at its next check, with status 1.
  InterruptWatch interrupts;
  // Gives the status back so that a caller can return it directly. Once the run stands in the
  // catalogue, finishArchiveRun has to come first, or the run stays open there.
  const auto interrupted = [&] {
    reporter.say(options.root,
                 "interrupted: every day file is as it was or complete, no temporary is left",
                 true);
    return 1;
  };
  bool clean = true;
  const CardWalk walk = walkInputs(options.inputs, clean);
  if (options.stationXml) {
    checkStationXmlDestination(options, walk);
  }
  if (walk.recordings.empty()) {
    return 1;  // said on stderr; "archived 0 traces" would read as a run that went well
  }
  // Trouble in the walk does not end the run: the recordings that were found are still archived,
  // but the status will be 1.
  if (!clean) {
    reporter.fail();
  }
  if (interrupts.interrupted()) {
    return interrupted();
  }
  const CardInventory inventory = archiveInventory(walk.recordings, options);
  if (interrupts.interrupted()) {
    return interrupted();
  }
  reportUnarchived(inventory, reporter);
  const std::vector<Run> runs = runsOf(inventory, {options, table}, reporter);
  const std::vector<DayUnit> days = daysOf(runs);
  // With no day to write and no archive there, nothing is made.
  if (days.empty() && !fs::is_directory(options.root, error)) {
    std::cout << summaryText(runs.size(), 0, 0, 0, options) << '\n';
    return reporter.failed() ? 1 : 0;
  }
  // Declared before the catalogue and so destroyed after it: the lock is held until the catalogue
  // is gone. The second callback lets a signal end the wait.
  RootLock lock(
      options.root, std::chrono::seconds(options.lockWaitSeconds),
      [&] { reporter.say(options.root, "waiting for another archive run to finish", false); },
      [&] { return interrupts.interrupted(); });
  cat::Catalogue catalogue = openArchiveCatalogue(options.root);
  // Begun before the workers start, so a run killed among the day files leaves an open record for
  // the next startRun to close.
  const cat::RunId run = startRun(catalogue, options, reporter);
  Job job{options, inventory, interrupts, reporter, catalogue};
  runWorkers(days, job);
  // Workers may stop for a failed day file or for a signal; only the first counts here. A signal
  // that comes after this line still wins at the check below, and the run is recorded as
  // interrupted.
  const bool stopped = job.stop.load() && !interrupts.interrupted();
  if (stopped) {
    reporter.say(options.root,
                 "stopped at the first day file that could not be written: the day files not "
                 "reached are as they were",
                 true);
    reportStoppedRun(days, job);
  }
  // Interrupted and stopped runs pass here too, as they may have written some of their days. It
  // also precedes the metadata, which is made from the catalogue.
  recordRun(catalogue, run, {runs, days, inventory, job, options}, reporter);
  const std::string summary = summaryText(runs.size(), job.written.load(), job.unchanged.load(),
                                          job.unread.size(), options);
  if (interrupts.interrupted()) {
    finishArchiveRun(catalogue, run, cat::RunOutcome::interrupted, summary, reporter);
    return interrupted();
  }
  if (stopped) {
    // Metadata describes what the archive holds: none for a run that left days out.
    if (options.stationXml) {
      reporter.say(*options.stationXml,
                   "not written: the run did not archive every day file (an existing file is "
                   "left as it was)",
                   true);
    }
    // The summary goes to the catalogue only; standard output gets it just from runs that reach
    // the end.
    finishArchiveRun(catalogue, run, cat::RunOutcome::failed, summary, reporter);
    return 1;
  }
  if (options.stationXml) {
    // The day files stand whether or not their metadata can be written.
    try {
      writeArchiveStationXml(catalogue,
                             {options.root, *options.stationXml, units, table ? &*table : nullptr,
                              options.replaceStationXml},
                             reporter);
    } catch (const ToolError& failure) {
      reporter.say(failure.file(), failure.what(), true);
    } catch (const cat::CatalogueError& failure) {
      reporter.say(failure.file(), failure.what(), true);
    }
  }
  // The outcome is chosen after the metadata step, so a failure reported there makes the run
  // failed although its day files stand.
  finishArchiveRun(catalogue, run,
                   reporter.failed() ? cat::RunOutcome::failed : cat::RunOutcome::complete, summary,
                   reporter);
  std::cout << summary << '\n';
  // Asked again because finishArchiveRun may itself have reported an error since the outcome was
  // chosen.
  return reporter.failed() ? 1 : 0;
}

}  // namespace zarn::sdtool
