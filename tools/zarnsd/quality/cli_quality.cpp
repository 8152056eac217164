// The command line of `quality`.
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "common/tool_error.h"
#include "zarnsd/card_inputs.h"
#include "zarnsd/commands.h"
#include "zarnsd/export/export.h"
#include "zarnsd/io/error_report.h"
#include "zarnsd/io/output_file.h"
#include "zarnsd/option_choices.h"
#include "zarnsd/quality/channel_day_feed.h"
#include "zarnsd/quality/channel_day_figures.h"
#include "zarnsd/quality/quality_output.h"

namespace zarn::sdtool {
namespace {

const std::map<std::string, QualityFormat> kFormatNames{
    {"table", QualityFormat::table}, {"csv", QualityFormat::csv}, {"json", QualityFormat::json}};

// Filled in by CLI11 while it parses. `command` is kept because only its option counts tell an
// option that was given from one left at its default.
struct QualityOptions {
  CardInputs inputs;
  QualityFormat format = QualityFormat::table;
  bool csv = false;
  bool json = false;
  std::string output = "-";
  bool replaceExisting = false;
  unsigned threads = 0;
  CLI::App* command = nullptr;
};

QualityFormat formatOf(const QualityOptions& options) {
  // Counting what was given also catches a repeat of the default: `-f table --csv` makes 2 and is
  // refused, although `format` looks untouched.
  const std::size_t given =
      options.command->count("--format") + (options.csv ? 1 : 0) + (options.json ? 1 : 0);
  if (given > 1) {
    throw UsageError("give one of -f, --csv and --json");
  }
  if (options.csv) {
    return QualityFormat::csv;
  }
  return options.json ? QualityFormat::json : options.format;
}

// Archive roots and cards are read apart: each names its channels its own way.
bool takesArchives(const QualityOptions& options) {
  // One root among two paths is a mixture and is refused; no roots means cards. In a build without
  // libmseed isArchiveRoot returns false, so paths are then taken as cards.
  std::size_t roots = 0;
  for (const std::string& path : options.inputs.paths) {
    roots += isArchiveRoot(path) ? 1 : 0;
  }
  if (roots > 0 && roots < options.inputs.paths.size()) {
    throw UsageError("give either archive roots or cards and recordings, not both");
  }
  // CLI11's count throws for a name it does not know, so both options must have been registered on
  // the command, which addCardInputs has to do.
  for (const char* option : {"--include", "--exclude"}) {
    if (roots > 0 && options.command->count(option) > 0) {
      throw UsageError(std::string(option) + " does not apply to an archive (only to cards)");
    }
  }
  return roots > 0;
}

ChannelDayFeed cardsFeed(const QualityOptions& options, bool& clean, std::string& inputs) {
  const CardWalk walk = walkInputs(options.inputs, clean);
  // Checked before the inventory is taken, so a clash between output and input ends the run before
  // that work. An output of "-" is standard output and can replace nothing.
  if (options.output != "-") {
    for (const std::string& recording : walk.recordings) {
      refuseToReplaceInput(recording, options.output);
    }
  }
  // No tolerance is given here, so the inventory works with its own default.
  ChannelDayFeed feed = cardFeed(walk.recordings, {std::nullopt, options.threads});
  // Recordings that would not import are reported and turn the exit code to 1, but the remaining
  // ones still get their figures.
  for (const CardRecording& recording : feed.inventory.recordings) {
    if (recording.status != RecordingStatus::imported) {
      reportError(recording.facts.path, recording.status == RecordingStatus::refused
                                            ? "the plug-in refuses it: left out"
                                            : "cannot be read: left out");
      clean = false;
    }
  }
  // Counts the files the walk found, including those just reported and any duplicates, so it can
  // exceed the number of recordings behind the figures.
  const std::size_t found = walk.recordings.size();
  inputs = "a card: " + std::to_string(found) + (found == 1 ? " recording" : " recordings");
  return feed;
}

ChannelDayFeed archivesFeed(const QualityOptions& options, std::string& inputs) {
  std::vector<std::filesystem::path> roots(options.inputs.paths.begin(),
                                           options.inputs.paths.end());
  ChannelDayFeed feed = archiveFeed(roots);
  if (options.output != "-") {
    // The day files are known only once the feed is planned, so this check has to follow
    // archiveFeed.
    for (const FeedGroup& group : feed.groups) {
      refuseToReplaceInput(group.dayFile, options.output);
    }
  }
  // There is a first path, because this is called only when takesArchives has found a root. Two
  // roots read "an archive: /data/a, /data/b (12 day files)".
  inputs = "an archive: " + options.inputs.paths.front();
  for (std::size_t i = 1; i < roots.size(); ++i) {
    inputs += ", " + options.inputs.paths[i];
  }
  const std::size_t files = feed.groups.size();
  inputs += " (" + std::to_string(files) + (files == 1 ? " day file)" : " day files)");
  return feed;
}

int runQuality(const QualityOptions& options) {
  // Conflicting format options end the run here, before any path is looked at.
  const QualityFormat format = formatOf(options);
  bool clean = true;
  std::string inputs;
  const bool archives = takesArchives(options);
  const ChannelDayFeed feed =
      archives ? archivesFeed(options, inputs) : cardsFeed(options, clean, inputs);
  // Applies to cards only; an archive without day files still gets a report, with no rows.
  if (!archives && feed.inventory.recordings.empty()) {
    return kExitFailed;  // the walk has said what is missing; no empty report
  }
  for (const ChannelDayFeed::Note& note : feed.notes) {
    reportError(note.file, note.text);
    clean = false;
  }
  // `feed` has to outlive this call: the figures refer to its groups and channels by index, and
  // writeQuality looks them up there.
  const FeedFigures figures = figuresOf(feed, options.threads);
  for (const ChannelDayFeed::Note& problem : figures.problems) {
    reportError(problem.file, problem.text);
    clean = false;
  }
  // The table carries these lines in its own text. For CSV and JSON they go to the error report,
  // so that the output stays parseable.
  if (format != QualityFormat::table) {
    for (const std::string& line : missingSides(figures)) {
      reportError("", line);
    }
  }
  // The whole report is built in memory before the output is opened, so an exception while reading
  // or formatting comes before the output file is touched.
  std::ostringstream text;
  writeQuality(text, format, feed, figures, inputs);
  OutputFile out(options.output,
                 options.replaceExisting ? ExistingOutput::replace : ExistingOutput::refuse);
  out.write(text.str());
  out.commit();
  // The report is written even when something was left out; the exit code alone then tells a
  // script that it is incomplete.
  return clean ? kExitSuccess : kExitFailed;
}

}  // namespace

Command addQualityCommand(CLI::App& app) {
  // CLI11 keeps references to these members and writes to them while parsing, after this function
  // has returned. The returned callback holds a copy of the shared pointer and so keeps them
  // alive.
  auto options = std::make_shared<QualityOptions>();
  CLI::App* command = app.add_subcommand(
      "quality",
      "Quality of every channel and UTC day of cards or of an archive ROOT: availability, "
      "gaps and overlaps, sample count, min, max, mean and RMS in counts and host values, "
      "clipped samples, flat spans, spikes and the noise level (docs/quality.md has the "
      "rules). Exits with 1 when a file would not import or could not be read.");
  options->command = command;
  addCardInputs(*command, options->inputs);
  // Has to follow addCardInputs, which registers PATH; get_option throws for an unknown name.
  command->get_option("PATH")->description(
      "SD recordings (.sd, .sd1), folders searched for them recursively, or the ROOT of an "
      "archive");
  command
      ->add_option("-f,--format", options->format,
                   "table: a text table; csv: a header row, then a row a channel-day; json: "
                   "one document, an object a channel-day")
      ->transform(choiceOf(kFormatNames))
      ->type_name("table|csv|json")
      ->default_str("table");
  command->add_flag("--csv", options->csv, "The same as -f csv");
  command->add_flag("--json", options->json, "The same as -f json");
  command->add_option("-o,--output", options->output, kOutputHelp)->capture_default_str();
  command->add_flag("--force", options->replaceExisting, kForceHelp);
  // The range applies only to a number that is given: a typed 0 is refused, while leaving the
  // option out keeps the 0 that stands for every core.
  command->add_option("--threads", options->threads, "Threads to work on (default: every core)")
      ->check(CLI::Range(1u, 1024u));
  command->footer(
      "Examples:\n  zarnsd quality /media/card\n  zarnsd quality --csv card -o card.csv\n"
      "  zarnsd quality -f json /data/archive > archive.json");
  return {command, [options] { return runQuality(*options); }};
}

}  // namespace zarn::sdtool
