/*
 * Turns a finished card scan into its report, either as text tables or as one JSON document. Both
 * forms go from recordings to instruments with their continuity events and then to totals, and
 * both take the totals from the same summarize call, so their numbers agree. Events refer to
 * recordings by index into the inventory, which therefore has to be passed along unchanged.
 * Nothing here reads the card again; the walk, the inventory and any quality summaries must
 * already be in the scan.
 */
#include "zarnsd/scan/scan_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "card/header_report.h"
#include "common/display_text.h"
#include "common/time.h"
#include "zarnsd/text/text_table.h"

namespace zarn::sdtool {
namespace {

using Json = nlohmann::ordered_json;

// The switch has no default, so a compiler can warn when a status is added without a name. The
// return after it serves values outside the enumeration.
const char* statusName(RecordingStatus status) {
  switch (status) {
    case RecordingStatus::imported:
      return "imported";
    case RecordingStatus::refused:
      return "refused";
    case RecordingStatus::unreadable:
      return "unreadable";
  }
  return "unreadable";
}

// Gives a phrase to be set into a longer sentence, and an empty one for a recording that has no
// such reason.
const char* noEndText(NoEndTime reason) {
  switch (reason) {
    case NoEndTime::badRate:
      return "the sample rate is not a positive number";
    case NoEndTime::outOfRange:
      return "records / rate reaches beyond the time axis";
    case NoEndTime::none:
      break;
  }
  return "";
}

// A path as text for terminals and JSON: bytes that are not UTF-8, and control characters,
// as \xNN.
std::string shown(const CardRecording& recording) {
  return fileNameText(recording.facts.path);
}

std::string rateText(const CardRecording& recording) {
  return exactText(recording.facts.sdHeader.sampleRate()) + " Hz";
}

std::string verdictText(const CardRecording& recording) {
  // A refused or unreadable recording shows just the reason found by the inventory; the remarks
  // below apply to imported ones.
  if (recording.status != RecordingStatus::imported) {
    return recording.verdict.text;
  }
  // Remarks are appended in a fixed order and can add up, as in "imported, last record cut short
  // (312 bytes ignored), the host receives start time 0".
  std::string text = "imported";
  if (recording.truncated) {
    text += ", last record cut short (" + std::to_string(recording.facts.ignoredBytes) +
            " bytes ignored)";
  }
  if (recording.noEnd != NoEndTime::none) {
    text += std::string(", no end time: ") + noEndText(recording.noEnd);
  }
  if (recording.hostStartsAtZero) {
    text += ", the host receives start time 0";
  }
  if (recording.timeCorrected) {
    // The header stores whole seconds. They are converted to Nanoseconds before the multiplication
    // so that the product is formed in that type: 60 becomes 60000000000.
    text += ", start corrected (stored " +
            utcTimeText(Nanoseconds{recording.facts.sdHeader.startTime()} * kNanosecondsPerSecond) +
            ")";
  }
  return text;
}

std::string percentText(double percent) {
  return samplesText(percent) + " %";
}

std::string optionalTime(const std::optional<Nanoseconds>& time) {
  return time ? utcTimeText(*time) : "-";
}

std::string positionText(const HeaderReport& report) {
  // A stream with default settings prints six significant digits, so 35.123456 shows as 35.1235.
  // It also prints values that are not finite; eventJson gives those as null.
  std::ostringstream text;
  text << report.latitude << ", " << report.longitude;
  return text.str();
}

}  // namespace

// The cells must keep the number and order of the columns in inventoryHeader, eight in all. An
// unreadable recording fills the six between path and verdict with dashes.
std::vector<std::string> inventoryRow(const CardRecording& recording) {
  if (recording.status == RecordingStatus::unreadable) {
    return {shown(recording), "-", "-", "-", "-", "-", "-", verdictText(recording)};
  }
  // From here on the recording was readable, and it must carry a start even if it was refused,
  // because the start is read without a test. Only the end may be absent, which leaves dashes for
  // end and duration.
  const bool hasEnd = recording.end.has_value();
  return {shown(recording),
          std::to_string(recording.instrument),
          rateText(recording),
          utcTimeText(*recording.start),
          optionalTime(recording.end),
          std::to_string(recording.facts.recordCount),
          hasEnd ? secondsText(*recording.end - *recording.start) + " s" : "-",
          verdictText(recording)};
}

std::string eventText(const CardInventory& inventory, const ContinuityEvent& event) {
  // Both indexes are looked up for every kind, even where the sentence names only one recording,
  // so before and after must both be valid.
  const std::string before = shown(inventory.recordings[event.before]);
  const std::string after = shown(inventory.recordings[event.after]);
  // The word is chosen by the formatted number, not by the value, so "sample" and "samples" agree
  // with what is printed.
  const std::string samples = samplesText(event.samples);
  const std::string span = utcTimeText(event.from) + " to " + utcTimeText(event.to) + "  " +
                           lengthText(event.length()) + ", " + samples +
                           (samples == "1" ? " sample" : " samples");
  // Gaps and overlaps begin with their time span. The other kinds leave it out and use at most the
  // moment in event.from. With no default case, a compiler can point out a kind that has no
  // sentence here.
  switch (event.kind) {
    case EventKind::gap:
      return span + "  after " + before + ", before " + after;
    case EventKind::overlap:
      return span + "  " + after + " starts before " + before + " ends";
    case EventKind::contained:
      return after + " lies inside " + before;
    case EventKind::duplicate:
      return after + " has the header and samples of " + before;
    case EventKind::rateChange:
      return "from " + rateText(inventory.recordings[event.before]) + " to " +
             rateText(inventory.recordings[event.after]) + " at " + utcTimeText(event.from) + ": " +
             before + ", then " + after;
    case EventKind::scaleChange:
      return "channel scales change at " + utcTimeText(event.from) + ": " + before + ", then " +
             after;
    case EventKind::noEndTime:
      return after + " has no end time (" + noEndText(inventory.recordings[event.after].noEnd) +
             "), left out";
    case EventKind::suspectTime:
      return after + " is stamped " + utcTimeText(event.from) +
             ", apart from its instrument's other recordings: left out of the continuity";
    case EventKind::suspectPosition:
      return after + " places its instrument at " +
             positionText(reportHeader(inventory.recordings[event.after].facts)) +
             ", no position or far from where its other recordings place it";
  }
  return "";
}

namespace {

// Grows with what is known: the count alone if nothing has a time, then the span and the gap time,
// then the coverage. Whoever sets firstSample must set endOfData too, since it is read without a
// test of its own.
std::string instrumentHeading(const InstrumentContinuity& instrument) {
  std::string text = "instrument " + std::to_string(instrument.instrument) + ": " +
                     std::to_string(instrument.recordings.size()) + " imported";
  if (instrument.firstSample) {
    text += ", " + utcTimeText(*instrument.firstSample) + " to " +
            utcTimeText(*instrument.endOfData) + ", gaps " + lengthText(instrument.gapTime);
  }
  if (const auto coverage = instrument.coveragePercent()) {
    text += ", coverage " + percentText(*coverage);
  }
  return text;
}

// None without --quality, or for an instrument without samples.
const InstrumentQualitySummary* qualityOf(const CardScan& scan,
                                          const InstrumentContinuity& instrument) {
  // Takes the first summary with the instrument's number. The pointer leads into scan.quality and
  // is valid only while that list is left alone.
  for (const InstrumentQualitySummary& summary : scan.quality) {
    if (summary.instrument == instrument.instrument) {
      return &summary;
    }
  }
  return nullptr;
}

void writeContinuity(std::ostream& out, const CardScan& scan) {
  out << "\ncontinuity (tolerance "
      << (scan.options.toleranceSeconds ? exactText(*scan.options.toleranceSeconds) + " s"
                                        : std::string("half a sample period"))
      << ")\n";
  for (const InstrumentContinuity& instrument : scan.inventory.instruments) {
    out << "  " << instrumentHeading(instrument) << '\n';
    std::vector<std::vector<std::string>> rows;
    // Quality comes first, ahead of the events. The leading space in the labels sets these rows in
    // below the instrument's heading.
    if (const InstrumentQualitySummary* quality = qualityOf(scan, instrument)) {
      rows.push_back({" quality", qualityLine(*quality)});
    }
    for (const ContinuityEvent& event : instrument.events) {
      rows.push_back(
          {" " + std::string(namesOf(event.kind).label), eventText(scan.inventory, event)});
    }
    // Reached with rows only when there is neither a quality line nor an event to show, so with
    // --quality an instrument that has a summary does not get the word "continuous".
    if (rows.empty()) {
      rows.push_back({instrument.recordings.empty() ? "  nothing imported" : "  continuous"});
    }
    writeTable(out, rows);
  }
}

// Only 1 takes the singular; 0 reads "0 gaps".
std::string countOf(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The macOS companion files are among the other files; their share is said when there is one.
std::string otherFilesText(const CardWalk& walk) {
  std::string text = std::to_string(walk.otherFiles) + " skipped (";
  // appleDoubleFiles is a part of otherFiles and is subtracted to leave the rest: 10 others with 4
  // companions read "10 skipped (6 not .sd or .sd1, 4 macOS AppleDouble)". Excluded files are a
  // count of their own.
  if (walk.appleDoubleFiles > 0) {
    text += std::to_string(walk.otherFiles - walk.appleDoubleFiles) + " not .sd or .sd1, " +
            std::to_string(walk.appleDoubleFiles) + " macOS AppleDouble";
  } else {
    text += "not .sd or .sd1";
  }
  return text + "), " + std::to_string(walk.excludedFiles) + " excluded";
}

void writeSummary(std::ostream& out, const CardScan& scan) {
  // Imported, refused and unreadable split the recordings between them. Cut short and duplicate
  // are properties counted across that split, hence the semicolon in the row.
  const CardSummary summary = summarize(scan.inventory);
  std::vector<std::vector<std::string>> rows{
      {"recordings", std::to_string(summary.recordings) + ": " + std::to_string(summary.imported) +
                         " imported, " + std::to_string(summary.refused) + " refused, " +
                         std::to_string(summary.unreadable) + " unreadable; " +
                         std::to_string(summary.truncated) + " cut short, " +
                         countOf(summary.duplicates, "duplicate", "duplicates")},
      {"instruments", std::to_string(summary.instruments)},
      {"other files", otherFilesText(scan.walk)},
      {"first sample", optionalTime(summary.firstSample)},
      {"end of data", optionalTime(summary.endOfData)},
      {"gaps", countOf(summary.gaps, "gap", "gaps") + ", " + lengthText(summary.gapTime)},
      {"overlaps", std::to_string(summary.overlaps)},
      {"suspect", std::to_string(summary.suspectTime) + " by time, " +
                      std::to_string(summary.suspectPosition) + " by position"},
      {"coverage", summary.coveragePercent ? percentText(*summary.coveragePercent) : "-"},
  };
  // This row appears only when a folder was skipped, while the JSON summary gives the count even
  // when it is 0.
  if (!scan.walk.problems.empty()) {
    rows.push_back({"folders skipped", std::to_string(scan.walk.problems.size())});
  }
  out << "\nsummary\n";
  writeTable(out, rows);
}

// Both branches are wrapped in Json because the conditional operator needs one common type for
// text and null.
Json optionalTimeJson(const std::optional<Nanoseconds>& time) {
  return time ? Json(utcTimeText(*time)) : Json(nullptr);
}

// Gives the bare nanosecond count, for programs that compute with times instead of parsing the UTC
// text.
Json optionalNumber(const std::optional<Nanoseconds>& time) {
  return time ? Json(*time) : Json(nullptr);
}

Json recordingJson(const CardInventory& inventory, const CardRecording& recording) {
  // The braces make an object because each inner pair starts with a string. Paths pass through
  // shown since the JSON library, by default, throws when it prints text that is not UTF-8.
  Json json{{"path", shown(recording)},
            {"status", statusName(recording.status)},
            {"verdict", verdictText(recording)}};
  // An unreadable recording ends with these three keys, so a reader must not expect the others.
  // Leaving here also protects the read of start below, which has no test.
  if (recording.status == RecordingStatus::unreadable) {
    return json;
  }
  const float rate = recording.facts.sdHeader.sampleRate();
  json["instrument"] = recording.instrument;
  // The float is turned into its text and read back as a double, so that the JSON carries the
  // number the text report prints. Widening it directly would turn 0.1 into 0.10000000149011612.
  // Infinity and NaN have no JSON form and become null.
  json["sampleRate"] =
      std::isfinite(rate) ? Json(std::strtod(exactText(rate).c_str(), nullptr)) : Json(nullptr);
  json["storedStartTime"] = recording.facts.sdHeader.startTime();
  json["hostStartTime"] = recording.hostStartTime;
  json["start"] = utcTimeText(*recording.start);
  json["end"] = optionalTimeJson(recording.end);
  json["startNs"] = *recording.start;
  json["endNs"] = optionalNumber(recording.end);
  json["noEndTime"] =
      recording.noEnd == NoEndTime::none ? Json(nullptr) : Json(noEndText(recording.noEnd));
  json["records"] = recording.facts.recordCount;
  json["durationSeconds"] =
      recording.end ? Json(secondsOf(*recording.end - *recording.start)) : Json(nullptr);
  json["truncated"] = recording.truncated;
  json["ignoredBytes"] = recording.facts.ignoredBytes;
  // duplicateOf is an index, and 0 is a valid one. The test asks whether it is set, not whether it
  // is nonzero.
  json["duplicateOf"] = recording.duplicateOf
                            ? Json(shown(inventory.recordings[*recording.duplicateOf]))
                            : Json(nullptr);
  return json;
}

Json eventJson(const CardInventory& inventory, const ContinuityEvent& event) {
  // The kind is written with its name, while the text report uses the label from the same namesOf
  // entry. Containment, duplicates and missing end times need no more than these three keys.
  Json json{{"kind", namesOf(event.kind).name},
            {"before", shown(inventory.recordings[event.before])},
            {"after", shown(inventory.recordings[event.after])}};
  // Only these two kinds describe a stretch of time, so only they get two ends, a length and a
  // sample count.
  if (event.kind == EventKind::gap || event.kind == EventKind::overlap) {
    json["from"] = utcTimeText(event.from);
    json["to"] = utcTimeText(event.to);
    json["fromNs"] = event.from;
    json["toNs"] = event.to;
    json["seconds"] = secondsOf(event.length());
    json["samples"] = event.samples;
  }
  // These kinds mark a single moment, which is held in event.from; event.to is not reported for
  // them.
  if (event.kind == EventKind::rateChange || event.kind == EventKind::scaleChange ||
      event.kind == EventKind::suspectTime) {
    json["at"] = utcTimeText(event.from);
  }
  if (event.kind == EventKind::suspectPosition) {
    const HeaderReport report = reportHeader(inventory.recordings[event.after].facts);
    // Not finite is null, as JSON has no such number.
    json["latitude"] = std::isfinite(report.latitude) ? Json(report.latitude) : Json(nullptr);
    json["longitude"] = std::isfinite(report.longitude) ? Json(report.longitude) : Json(nullptr);
  }
  return json;
}

Json instrumentJson(const CardInventory& inventory, const InstrumentContinuity& instrument) {
  Json recordings = Json::array();
  // Indexes are replaced by paths in the form used in the recordings list, so a reader can match
  // the two by their text.
  for (std::size_t index : instrument.recordings) {
    recordings.push_back(shown(inventory.recordings[index]));
  }
  Json events = Json::array();
  for (const ContinuityEvent& event : instrument.events) {
    events.push_back(eventJson(inventory, event));
  }
  // Coverage may be absent, for which null is written; a 0 would claim that nothing was covered.
  const auto coverage = instrument.coveragePercent();
  return Json{{"instrument", instrument.instrument},
              {"recordings", recordings},
              {"firstSample", optionalTimeJson(instrument.firstSample)},
              {"endOfData", optionalTimeJson(instrument.endOfData)},
              {"gapSeconds", secondsOf(instrument.gapTime)},
              {"coveragePercent", coverage ? Json(*coverage) : Json(nullptr)},
              {"events", events}};
}

Json summaryJson(const CardScan& scan) {
  // Computed afresh from the inventory, as writeSummary does. Numbers stay unformatted here, with
  // gap time in seconds.
  const CardSummary summary = summarize(scan.inventory);
  return Json{{"recordings", summary.recordings},
              {"imported", summary.imported},
              {"refused", summary.refused},
              {"unreadable", summary.unreadable},
              {"truncated", summary.truncated},
              {"duplicates", summary.duplicates},
              {"instruments", summary.instruments},
              {"otherFiles", scan.walk.otherFiles},
              {"appleDoubleFiles", scan.walk.appleDoubleFiles},
              {"excludedFiles", scan.walk.excludedFiles},
              {"foldersSkipped", scan.walk.problems.size()},
              {"firstSample", optionalTimeJson(summary.firstSample)},
              {"endOfData", optionalTimeJson(summary.endOfData)},
              {"gaps", summary.gaps},
              {"overlaps", summary.overlaps},
              {"suspectTime", summary.suspectTime},
              {"suspectPosition", summary.suspectPosition},
              {"gapSeconds", secondsOf(summary.gapTime)},
              {"coveragePercent",
               summary.coveragePercent ? Json(*summary.coveragePercent) : Json(nullptr)}};
}

}  // namespace

const std::vector<std::string>& inventoryHeader() {
  // Built on the first call and kept for the whole run, which is why a reference can be returned.
  // A change of order here needs the same change in inventoryRow.
  static const std::vector<std::string> names{"path", "instrument", "rate",     "start",
                                              "end",  "records",    "duration", "verdict"};
  return names;
}

CardSummary summarize(const CardInventory& inventory) {
  CardSummary summary;
  for (const CardRecording& recording : inventory.recordings) {
    ++summary.recordings;
    // Exactly one of these three counts grows for a recording with a known status, so together
    // they make up the total.
    summary.imported += recording.status == RecordingStatus::imported ? 1 : 0;
    summary.refused += recording.status == RecordingStatus::refused ? 1 : 0;
    summary.unreadable += recording.status == RecordingStatus::unreadable ? 1 : 0;
    summary.truncated += recording.truncated ? 1 : 0;
    summary.duplicates += recording.duplicateOf ? 1 : 0;
  }
  // Spans and gaps are summed before the percentage is formed, so a long instrument weighs more
  // than a short one. Spans of 90 h and 10 h with gaps of 9 h and 0 h go in as 100 h and 9 h.
  Nanoseconds spans = 0;
  for (const InstrumentContinuity& instrument : inventory.instruments) {
    ++summary.instruments;
    for (const ContinuityEvent& event : instrument.events) {
      summary.gaps += event.kind == EventKind::gap ? 1 : 0;
      summary.overlaps += event.kind == EventKind::overlap ? 1 : 0;
      summary.suspectTime += event.kind == EventKind::suspectTime ? 1 : 0;
      summary.suspectPosition += event.kind == EventKind::suspectPosition ? 1 : 0;
    }
    // An instrument without times adds nothing to the card's range.
    if (instrument.firstSample) {
      // value_or lets the first instrument set the start, where a default of 0 would win over
      // every later time. First samples at 50, 20 and 30 leave 50, then 20, then 20. The end works
      // the same way with the maximum.
      summary.firstSample =
          std::min(summary.firstSample.value_or(*instrument.firstSample), *instrument.firstSample);
      summary.endOfData =
          std::max(summary.endOfData.value_or(*instrument.endOfData), *instrument.endOfData);
    }
    summary.gapTime += instrument.gapTime;
    spans += instrument.span();
  }
  // The result may be empty, which the reports show as a dash or as null.
  summary.coveragePercent = coveragePercent(spans, summary.gapTime);
  return summary;
}

void writeScanText(std::ostream& out, const CardScan& scan) {
  // The column names go in as the first row of the same table, so that writeTable sees them along
  // with the cells below.
  std::vector<std::vector<std::string>> rows{inventoryHeader()};
  for (const CardRecording& recording : scan.inventory.recordings) {
    rows.push_back(inventoryRow(recording));
  }
  out << "recordings (by instrument, then start time; times UTC)\n";
  writeTable(out, rows);
  writeContinuity(out, scan);
  writeSummary(out, scan);
}

Json scanJson(const CardScan& scan) {
  Json recordings = Json::array();
  for (const CardRecording& recording : scan.inventory.recordings) {
    recordings.push_back(recordingJson(scan.inventory, recording));
  }
  Json instruments = Json::array();
  for (const InstrumentContinuity& instrument : scan.inventory.instruments) {
    instruments.push_back(instrumentJson(scan.inventory, instrument));
    // The key depends on the option, not on what was found: without --quality it is absent, and
    // with it an instrument without samples has an empty array.
    if (scan.withQuality) {
      const InstrumentQualitySummary* quality = qualityOf(scan, instrument);
      // back() is the instrument pushed just above, so this has to stay after that push_back.
      instruments.back()["quality"] = quality ? qualityJson(*quality) : Json::array();
    }
  }
  Json problems = Json::array();
  for (const WalkProblem& problem : scan.walk.problems) {
    problems.push_back({{"path", fileNameText(problem.path)}, {"what", problem.what}});
  }
  return Json{
      // null: half the sample period of the recording before each joint.
      {"toleranceSeconds",
       scan.options.toleranceSeconds ? Json(*scan.options.toleranceSeconds) : Json(nullptr)},
      {"recordings", recordings},
      {"instruments", instruments},
      {"foldersSkipped", problems},
      {"summary", summaryJson(scan)}};
}

// Judges only whether every file was imported and every folder searched. Gaps, overlaps,
// duplicates, suspect times and records cut short leave the result true. So does an empty list of
// recordings, which runScan turns away beforehand.
bool scanIsClean(const CardScan& scan) {
  return scan.walk.problems.empty() &&
         std::all_of(scan.inventory.recordings.begin(), scan.inventory.recordings.end(),
                     [](const CardRecording& r) { return r.status == RecordingStatus::imported; });
}

}  // namespace zarn::sdtool
