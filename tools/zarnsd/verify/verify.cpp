/*
 * Plans the card as an archiving run would, compares each planned day with the archive on several
 * threads, and turns the result into one verdict for the whole card. Control runs from the options
 * through the card walk, the inventory, the runs and their days to a shared tally of what was not
 * found. That tally is keyed by a recording's index in the inventory, so the inventory must stay
 * unchanged from planning to reporting. Troubles that belong to no single recording go to the
 * run's reporter, which is asked once more before the card is passed. The exit code is 0 only when
 * both the tally and the reporter are clear.
 */
#include "zarnsd/verify/verify.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>

#include "card/card_walk.h"
#include "common/display_text.h"
#include "common/parallel.h"
#include "common/tool_error.h"
#include "seed/station_table.h"
#include "zarnsd/archive/archive_options.h"
#include "zarnsd/archive/archive_plan.h"
#include "zarnsd/io/error_report.h"
#include "zarnsd/verify/day_check.h"

namespace zarn::sdtool {
namespace {

namespace fs = std::filesystem;

// Day files held in memory at once stay within this many bytes of samples; a larger day is
// checked alone.
constexpr std::int64_t kHeldMemoryBudget = std::int64_t{1} << 30;

// Holds only shortfalls: a recording with no entry in either map had nothing reported against it,
// which counts as whole only if it was also planned.
struct CardCheck {
  std::map<std::size_t, std::map<std::string, StreamFindings>> findings;
  std::map<std::size_t, std::string> unread;
};

// Takes no lock itself, so the caller must hold the one that guards card and reporter. Days arrive
// as they finish, not in time order, so the spans added up here may come later day first.
void merge(DayCheck&& day, CardCheck& card, RunReports& reporter) {
  for (const DayFileProblem& problem : day.dayFiles) {
    reporter.say(problem.path, problem.what + ": the card's samples of it are not found", true);
  }
  for (const RecordingProblem& problem : day.unread) {
    // A recording unreadable on several days keeps the reason merged first, since emplace leaves
    // an existing key alone.
    card.unread.emplace(problem.recording, problem.what);
  }
  for (auto& [recording, streams] : day.findings) {
    for (auto& [stream, found] : streams) {
      StreamFindings& into = card.findings[recording][stream];
      into.missing.add(found.missing);
      into.different.add(found.different);
    }
  }
}

// Every day of the card, on every core, each day's files read once.
CardCheck checkDays(const std::vector<DayUnit>& units, const CardInventory& inventory,
                    const ArchiveOptions& options, RunReports& reporter) {
  CardCheck card;
  std::mutex mutex;
  std::exception_ptr failure;
  WorkBudget budget(kHeldMemoryBudget);
  // The comparison runs outside the lock and only the merge is serialised, so days really overlap.
  // All workers draw on the same budget, which keeps its limit for the run and not per thread.
  forEachIndexInParallel(units.size(), options.threads, [&](std::size_t i) {
    try {
      DayCheck day = checkDay(units[i], inventory, options.root, budget);
      const std::lock_guard lock(mutex);
      merge(std::move(day), card, reporter);
    } catch (...) {
      const std::lock_guard lock(mutex);
      // The first exception is kept and later ones are dropped. It is rethrown after the loop, so
      // a failed run never returns a partial tally that could read as complete.
      failure = failure ? failure : std::current_exception();
    }
  });
  if (failure) {
    std::rethrow_exception(failure);
  }
  return card;
}

// Both wordings must begin with a space, as they follow the number directly: 1 gives "1 sample
// missing", 5 gives "5 samples missing".
std::string spanText(const SampleSpan& span, const char* one, const char* many) {
  return std::to_string(span.samples) + (span.samples == 1 ? one : many) + ", from " +
         utcText(span.first) + " to " + utcText(span.last);
}

// What of the recording is not in the archive, a line each; none when all of it is.
std::string findingsOf(std::size_t index, const std::string& name, const CardCheck& card) {
  std::string lines;
  if (const auto found = card.findings.find(index); found != card.findings.end()) {
    for (const auto& [stream, findings] : found->second) {
      // A stream's entry carries both spans even when only one was filled, so an empty one has to
      // be skipped here.
      if (findings.missing.samples > 0) {
        lines += name + ": " + stream + ": " +
                 spanText(findings.missing, " sample missing", " samples missing") + "\n";
      }
      if (findings.different.samples > 0) {
        lines += name + ": " + stream + ": " +
                 spanText(findings.different, " sample differs from the archive's",
                          " samples differ from the archive's") +
                 ": the archive's are kept; archive --replace would put the card's in\n";
      }
    }
  }
  if (const auto unread = card.unread.find(index); unread != card.unread.end()) {
    lines +=
        name + ": could not be read whole (" + unread->second + "): not all of it is verified\n";
  }
  return lines;
}

struct Outcome {
  bool whole = false;
  std::string lines;
};

// The order of the tests matters: a recording that was not imported or not planned has no findings
// either, and would pass as whole if the findings were looked at first.
Outcome outcomeOf(const CardRecording& recording, std::size_t index, bool planned,
                  const CardCheck& card) {
  const std::string name = fileNameText(recording.facts.path);
  if (recording.status != RecordingStatus::imported) {
    return {false,
            name + ": not importable (" + recording.verdict.text + "): not in the archive\n"};
  }
  if (!planned) {
    return {false, name + ": not archived\n"};
  }
  std::string lines = findingsOf(index, name, card);
  return lines.empty() ? Outcome{true, name + ": in the archive\n"} : Outcome{false, lines};
}

// Every recording's outcome in inventory order, a duplicate's being that of the recording it
// duplicates; returns how many are not wholly in the archive.
std::size_t reportRecordings(const CardInventory& inventory, const std::vector<Run>& runs,
                             const CardCheck& card) {
  // A recording can have parts in several runs; the set counts it once, and a single part is
  // enough to make it planned.
  std::set<std::size_t> planned;
  for (const Run& run : runs) {
    for (const RunPart& part : run.parts) {
      planned.insert(part.recording);
    }
  }
  std::vector<Outcome> outcomes(inventory.recordings.size());
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const CardRecording& recording = inventory.recordings[i];
    // Duplicates wait for a second pass because they copy the outcome of their original, which may
    // stand later in the inventory. With recording 0 a duplicate of 2, outcomes[2] must be filled
    // before outcomes[0].
    if (!(recording.status == RecordingStatus::imported && recording.duplicateOf)) {
      outcomes[i] = outcomeOf(recording, i, planned.contains(i), card);
    }
  }
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const CardRecording& recording = inventory.recordings[i];
    if (recording.status == RecordingStatus::imported && recording.duplicateOf) {
      const std::size_t original = *recording.duplicateOf;
      const bool whole = outcomes[original].whole;
      outcomes[i] = {whole,
                     fileNameText(recording.facts.path) + ": the same as " +
                         fileNameText(inventory.recordings[original].facts.path) +
                         (whole ? ", in the archive\n" : ", which is not wholly in the archive\n")};
    }
  }
  std::size_t incomplete = 0;
  for (const Outcome& outcome : outcomes) {
    std::cout << outcome.lines;
    incomplete += outcome.whole ? 0 : 1;
  }
  return incomplete;
}

}  // namespace

int verifyCard(const ArchiveOptions& options) {
  if (options.root.empty()) {
    throw UsageError("-o: the archive's root folder has an empty name");
  }
  checkOptionCodes(options);
  std::optional<std::map<std::int16_t, StationEntry>> table;
  if (options.stationTable) {
    table = readStationTable(*options.stationTable);
  }
  std::error_code error;
  // The error_code overload makes a path that cannot be examined come back as false instead of
  // throwing, so it ends in the ToolError below.
  if (!fs::is_directory(options.root, error)) {
    throw ToolError(options.root, fs::exists(options.root, error)
                                      ? "is not a folder"
                                      : "does not exist: there is no archive to verify against");
  }
  RunReports reporter;
  bool clean = true;
  const CardWalk walk = walkInputs(options.inputs, clean);
  // An unclean walk does not stop the check, but the failure is recorded so that the recordings
  // which were found cannot alone earn a 0.
  if (!clean) {
    reporter.fail();
  }
  const CardInventory inventory = archiveInventory(walk.recordings, options);
  const std::vector<Run> runs = runsOf(inventory, {options, table, false}, reporter);
  const CardCheck card = checkDays(daysOf(runs), inventory, options, reporter);
  const std::size_t total = inventory.recordings.size();
  const std::size_t incomplete = reportRecordings(inventory, runs, card);
  const std::string root = fileNameText(options.root);
  // Each condition closes a different gap: an empty card also has 0 incomplete, and a reported
  // failure may leave every listed recording whole.
  if (incomplete == 0 && total > 0 && !reporter.failed()) {
    std::cout << "every sample of "
              << (total == 1 ? "the recording" : "the " + std::to_string(total) + " recordings")
              << " is in the archive " << root << ": the card may be wiped\n";
    return 0;
  }
  if (incomplete > 0) {
    std::cout << incomplete << " of " << total << (total == 1 ? " recording is" : " recordings are")
              << " not wholly in the archive " << root << ": keep the card\n";
  } else if (total == 0) {
    std::cout << "no recording was verified: keep the card\n";
  } else {
    std::cout << "not everything on the card was verified (see above): keep the card\n";
  }
  return 1;
}

}  // namespace zarn::sdtool
