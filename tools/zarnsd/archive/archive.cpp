#include "zarnsd/archive/archive.h"

#include <csignal>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "card/card_walk.h"
#include "common/display_text.h"
#include "common/time.h"
#include "common/tool_error.h"
#include "seed/station_table.h"
#include "seed/station_xml.h"
#include "zarnsd/archive/archive_plan.h"
#include "zarnsd/archive/day_files.h"
#include "zarnsd/archive/root_lock.h"
#include "zarnsd/io/error_report.h"
#include "zarnsd/io/interrupt_watch.h"
#include "zarnsd/io/output_file.h"

namespace zarn::sdtool {
namespace {

namespace fs = std::filesystem;

void checkOptionCodes(const ArchiveOptions& options) {
  // With a station table the three codes come from it, checked as it is read.
  if (options.stationTable) {
    checkCommandLineCodes(std::nullopt, std::nullopt, std::nullopt, options.streams.channels,
                          ChannelGaps::allowed);
  } else {
    checkCommandLineCodes(options.streams.network, options.streams.station,
                          options.streams.location, options.streams.channels, ChannelGaps::allowed);
  }
}

void writeStationXml(const std::vector<StationStream>& streams, const ArchiveOptions& options,
                     RunReports& reporter) {
  const StationXmlOptions document{*options.stationXml, options.unit,
                                   options.encoding == SampleEncoding::steim2,
                                   utcDateTime(std::time(nullptr))};
  const std::string text = stationXmlDocument(
      streams, document, [&reporter](const std::string& recording, const std::string& what) {
        reporter.say(recording, what, false);
      });
  OutputFile out(*options.stationXml,
                 options.replaceStationXml ? ExistingOutput::replace : ExistingOutput::refuse);
  out.write(text);
  out.commit();
}

bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

// What the archive owns inside ROOT: every folder below it (the years' day files) and its
// lock. A file directly in ROOT is the user's.
bool ownedByArchive(const fs::path& root, const fs::path& path) {
  std::error_code rootError;
  std::error_code pathError;
  const fs::path inRoot = fs::weakly_canonical(root, rootError);
  const fs::path target = fs::weakly_canonical(path, pathError);
  if (rootError || pathError) {
    return false;
  }
  const fs::path relative = target.lexically_relative(inRoot);
  if (relative.empty() || *relative.begin() == "..") {
    return false;
  }
  return std::distance(relative.begin(), relative.end()) > 1 || relative == kRootLockFolder;
}

// The station metadata never replaces an input of the run nor a file of the archive.
void checkStationXmlDestination(const ArchiveOptions& options, const CardWalk& walk) {
  const fs::path xml = *options.stationXml;
  const auto refuse = [&](const std::string& what) {
    throw ToolError(xml.string(), what + ": the station metadata may not replace it");
  };
  if (ownedByArchive(options.root, xml)) {
    refuse("lies in the archive's folders under " + options.root);
  }
  if (options.stationTable && sameFile(xml, *options.stationTable)) {
    refuse("is the station table");
  }
  for (const std::string& recording : walk.recordings) {
    if (sameFile(xml, recording)) {
      refuse("is the recording " + recording + " of the card");
    }
  }
}

void reportUnarchived(const CardInventory& inventory, RunReports& reporter) {
  for (const CardRecording& recording : inventory.recordings) {
    if (recording.status != RecordingStatus::imported) {
      reporter.say(recording.facts.path, recording.verdict.text + ": not archived", true);
    }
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
  std::optional<std::map<std::int16_t, StationEntry>> table;
  if (options.stationTable) {
    table = readStationTable(*options.stationTable);
  }
  std::error_code error;
  if (fs::exists(options.root, error) && !fs::is_directory(options.root, error)) {
    throw ToolError(options.root, "is not a folder");
  }
  if (options.stationXml && !options.replaceStationXml && fs::exists(*options.stationXml, error)) {
    throw ToolError(*options.stationXml, "exists; give --force to replace it");
  }
  RunReports reporter;
  // From here a signal stops the run at its next check, with status 1.
  InterruptWatch interrupts;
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
  if (!clean) {
    reporter.fail();
  }
  if (interrupts.interrupted()) {
    return interrupted();
  }
  std::optional<TimeCorrections> corrections;
  if (options.timeCorrections) {
    corrections = readTimeCorrections(*options.timeCorrections);
  }
  // Suspects are set apart unless taken as they are: they then make no gap of years.
  const CardInventory inventory = takeInventory(
      walk.recordings, {options.toleranceSeconds, options.threads, !options.takeSuspects,
                        corrections ? &*corrections : nullptr});
  if (interrupts.interrupted()) {
    return interrupted();
  }
  reportUnarchived(inventory, reporter);
  const std::vector<Run> runs = runsOf(inventory, {options, table}, reporter);
  const std::vector<DayUnit> units = daysOf(runs);
  std::int64_t written = 0;
  std::int64_t unchanged = 0;
  std::size_t unread = 0;
  bool stopped = false;
  {
    // With no day to write the archive is not touched, not even made.
    std::optional<RootLock> lock;
    if (!units.empty()) {
      lock.emplace(
          options.root, std::chrono::seconds(options.lockWaitSeconds),
          [&] { reporter.say(options.root, "waiting for another archive run to finish", false); },
          [&] { return interrupts.interrupted(); });
    }
    Job job{options, inventory, interrupts, reporter};
    runWorkers(units, job);
    written = job.written.load();
    unchanged = job.unchanged.load();
    unread = job.unread.size();
    stopped = job.stop.load() && !interrupts.interrupted();
    if (stopped) {
      reporter.say(options.root,
                   "stopped at the first day file that could not be written: the day files not "
                   "reached are as they were",
                   true);
      reportStoppedRun(units, job);
    }
  }
  if (interrupts.interrupted()) {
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
    return 1;
  }
  if (options.stationXml) {
    // The day files stand whether or not their metadata can be written.
    try {
      writeStationXml(stationStreams(runs, inventory), options, reporter);
    } catch (const ToolError& error) {
      reporter.say(error.file(), error.what(), true);
    }
  }
  std::cout << "archived " << runs.size() << (runs.size() == 1 ? " trace" : " traces") << " into "
            << written + unchanged << " day files under " << fileNameText(options.root) << " ("
            << written << " written, " << unchanged << " unchanged)";
  if (unread > 0) {
    std::cout << "; " << unread << (unread == 1 ? " recording" : " recordings")
              << " could not be read whole and " << (unread == 1 ? "is" : "are")
              << " not archived whole";
  }
  std::cout << '\n';
  return reporter.failed() ? 1 : 0;
}

}  // namespace zarn::sdtool
