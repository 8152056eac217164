// The command line of `scan`.
#include <filesystem>
#include <memory>
#include <sstream>

#include "common/tool_error.h"
#include "zarnsd/card_inputs.h"
#include "zarnsd/commands.h"
#include "zarnsd/export/export.h"
#include "zarnsd/io/error_report.h"
#include "zarnsd/io/output_file.h"
#include "zarnsd/quality/channel_day_feed.h"
#include "zarnsd/quality/channel_day_figures.h"
#include "zarnsd/scan/availability_svg.h"
#include "zarnsd/scan/scan_report.h"
#include "zarnsd/text/json_text.h"

namespace zarn::sdtool {
namespace {

// addScanCommand hands the command-line options references to these fields, and runScan reads them
// once parsing is over. The layout's rowHeight has no option, so it stays at 34.
struct ScanOptions {
  CardInputs inputs;
  // Empty without --tolerance, which means half a sample period. A given 0 is a tolerance of its
  // own, so the two must stay apart.
  std::optional<double> toleranceSeconds;
  std::optional<std::string> timeCorrections;
  bool json = false;
  bool quality = false;
  std::string output = "-";  // the report; "-" for standard output
  bool replaceExisting = false;
  std::string svg;
  AvailabilityLayout layout;
};

// The commit comes last, so an exception from write leaves before it is reached.
void writeOutput(const std::string& destination, const std::string& content, bool replace) {
  OutputFile out(destination, replace ? ExistingOutput::replace : ExistingOutput::refuse);
  out.write(content);
  out.commit();
}

// An output never replaces a recording of the card, nor the other output.
void refuseToReplaceInputs(const ScanOptions& options, const CardWalk& walk) {
  for (const std::string* output : {&options.output, &options.svg}) {
    // An unset picture and standard output name no file that could be one of the recordings.
    if (output->empty() || *output == "-") {
      continue;
    }
    for (const std::string& recording : walk.recordings) {
      refuseToReplaceInput(recording, *output);
    }
  }
  std::error_code error;
  // Equal strings also catch both outputs set to "-". Otherwise the file system is asked, which
  // sees one existing file behind two spellings such as a.svg and ./a.svg. With the error code, a
  // missing file gives false instead of an exception.
  const bool samePicture =
      options.output == options.svg ||
      (options.output != "-" && std::filesystem::equivalent(options.output, options.svg, error));
  if (!options.svg.empty() && samePicture) {
    throw ToolError(options.svg, "names the report file too; choose another picture");
  }
}

// Reads every sample of the card once, on every core, over a copy of the scan's inventory
// (the feed reads suspect recordings too, as the archive takes them).
void addQuality(CardScan& scan, bool& clean) {
  // A day in the figures names its group and channel by index into this feed, so summarizeQuality
  // must be given the same one.
  const ChannelDayFeed feed = cardFeedOf(scan.inventory);
  const FeedFigures figures = figuresOf(feed, 0);
  for (const ChannelDayFeed::Note& problem : figures.problems) {
    // A problem costs the exit status 0, but the summary is still made from the days that
    // figuresOf returned.
    reportError(problem.file, problem.text);
    clean = false;
  }
  // Makes scanJson write a quality key for every instrument, with an empty array where no summary
  // exists.
  scan.withQuality = true;
  scan.quality = summarizeQuality(feed, figures);
}

// Returns the exit status. The output names are checked right after the walk, before the inventory
// and the reading of samples, so a bad name costs little time. The quality figures need the
// finished inventory.
int runScan(const ScanOptions& options) {
  bool clean = true;
  CardScan scan;
  scan.walk = walkInputs(options.inputs, clean);
  if (scan.walk.recordings.empty()) {
    return 1;  // said on stderr: a report of nothing would read as a clean card
  }
  refuseToReplaceInputs(options, scan.walk);
  scan.options.toleranceSeconds = options.toleranceSeconds;
  scan.options.setSuspectsApart = true;
  // Declared outside the if because scan.options keeps a pointer to it, which must stay valid for
  // as long as scan is used.
  std::optional<TimeCorrections> corrections;
  if (options.timeCorrections) {
    corrections = readTimeCorrections(*options.timeCorrections);
    scan.options.timeCorrections = &*corrections;
  }
  scan.inventory = takeInventory(scan.walk.recordings, scan.options);
  if (options.quality) {
    addQuality(scan, clean);
  }
  // The report is complete in memory before either file is written, so an exception while building
  // it leaves no picture behind.
  std::ostringstream report;
  if (options.json) {
    report << jsonText(scanJson(scan)) << '\n';
  } else {
    writeScanText(report, scan);
  }
  if (!options.svg.empty()) {
    std::ostringstream svg;
    writeAvailabilitySvg(svg, scan.inventory, options.layout);
    writeOutput(options.svg, svg.str(), options.replaceExisting);
  }
  writeOutput(options.output, report.str(), options.replaceExisting);
  // Needs both: clean is false after a problem in reading samples, scanIsClean after a skipped
  // folder or a recording that is not imported.
  return clean && scanIsClean(scan) ? 0 : 1;
}

}  // namespace

Command addScanCommand(CLI::App& app) {
  // The option library fills these fields when it parses, after this function has returned. The
  // returned lambda holds a copy of the shared pointer and so keeps them alive until the command
  // runs.
  auto options = std::make_shared<ScanOptions>();
  CLI::App* scan = app.add_subcommand(
      "scan",
      "Scan a card: one line per recording (instrument, rate, start and end in UTC, records, "
      "duration, verdict), then per instrument the gaps, overlaps, recordings inside others, "
      "exact duplicates and changes of rate or scales between consecutive recordings, then a "
      "summary. Exits with 1 when a file would not import or a folder could not be searched.");
  addCardInputs(*scan, options->inputs);
  scan->add_option("--tolerance", options->toleranceSeconds,
                   "Seconds a joint may be off before it counts as a gap or an overlap "
                   "(default: half a sample period)")
      ->check(CLI::Range(0.0, 1e9));
  addTimeCorrectionsOption(*scan, options->timeCorrections);
  scan->add_flag("--json", options->json, "Print one JSON document instead of text");
  scan->add_flag("--quality", options->quality,
                 "Also read every sample (once, on every core) and give per instrument the "
                 "channels that are dead (one count throughout), flat (one count for 60 s or "
                 "more) or clipped (at the 24-bit limits); without it scan reads headers only");
  scan->add_option("-o,--output", options->output,
                   "Write the report to this file instead of standard output (-)");
  scan->add_option("--svg", options->svg, "Also draw the data availability as SVG here");
  scan->add_flag("--force", options->replaceExisting,
                 "Replace an existing report or picture file (without it one is refused)");
  scan->add_option("--width", options->layout.width, "Width of the picture in pixels")
      ->check(CLI::Range(300, 20000))
      ->capture_default_str();
  scan->footer(
      "Examples:\n  zarnsd scan /media/card\n  zarnsd scan card --svg availability.svg\n"
      "  zarnsd scan --json --tolerance 0.001 card > card.json");
  return {scan, [options] { return runScan(*options); }};
}

}  // namespace zarn::sdtool
