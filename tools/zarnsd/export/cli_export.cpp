// The command line of `export`.
#include <map>
#include <memory>
#include <thread>

#include "common/tool_error.h"
#include "zarnsd/card_inputs.h"
#include "zarnsd/commands.h"
#include "zarnsd/export/export.h"
#include "zarnsd/option_choices.h"

namespace zarn::sdtool {
namespace {

const std::map<std::string, ExportFormat> kFormatNames{
    {"csv", ExportFormat::csv}, {"f32", ExportFormat::f32}, {"mseed", ExportFormat::mseed}};

const std::map<std::string, CsvTime> kTimeNames{{"seconds", CsvTime::seconds},
                                                {"utc", CsvTime::utc}};

// The options each format takes beyond FILE, -f and -o.
const char* const kMseedOnly[] = {"--network",  "--station", "--location",
                                  "--channels", "--start",   "--encoding"};
// An option added in addCsvOptions needs its name here as well, or the other formats would accept
// it without a word.
const char* const kCsvOnly[] = {"--time"};

struct ExportCommandLine {
  ExportOptions options;
  CLI::App* command = nullptr;
};

std::string formatHelp() {
  std::string help =
      "csv: a header row, then the time and the five values a row; f32: little-endian "
      "float32, five a sample time; mseed: miniSEED, one float32 trace a channel";
  // Without libmseed only the help changes here: mseed stays a value that -f accepts.
  if (!hasMseedWriter()) {
    help += " (not in this build: it was made without libmseed)";
  }
  return help;
}

const char* formatName(ExportFormat format) {
  for (const auto& [name, value] : kFormatNames) {
    if (value == format) {
      return name.c_str();
    }
  }
  return "?";
}

// Refuses a typed option that belongs to another format instead of ignoring it. With -f f32 --time
// utc the mseed list finds nothing, then the csv list finds --time and throws "--time does not
// apply to -f f32 (only to -f csv)".
void refuseOptionsOfOtherFormats(const ExportCommandLine& line) {
  const ExportFormat format = line.options.format;
  // Generic in its first parameter because the two lists are arrays of different lengths, six and
  // one.
  const auto refuse = [&](const auto& options, ExportFormat owner) {
    if (format == owner) {
      return;
    }
    for (const char* option : options) {
      if (line.command->count(option) > 0) {
        throw UsageError(std::string(option) + " does not apply to -f " + formatName(format) +
                         " (only to -f " + formatName(owner) + ")");
      }
    }
  };
  refuse(kMseedOnly, ExportFormat::mseed);
  refuse(kCsvOnly, ExportFormat::csv);
  // --threads serves both csv and mseed, so it has two owners and cannot go through the lambda
  // above.
  if (format == ExportFormat::f32 && line.command->count("--threads") > 0) {
    throw UsageError("--threads does not apply to -f f32 (only to -f csv and -f mseed)");
  }
}

// The order matters: options of other formats are refused first, then the miniSEED values are
// checked, and only then does the export start.
int runExport(ExportCommandLine& line) {
  refuseOptionsOfOtherFormats(line);
  // The other formats skip these checks, since a line of theirs that held any of these options was
  // refused above.
  if (line.options.format == ExportFormat::mseed) {
    const MseedCodes& codes = line.options.mseed;
    checkCommandLineCodes(codes.streams.network, codes.streams.station, codes.streams.location,
                          codes.streams.channels);
    if (codes.start) {
      checkMseedStart(*codes.start);
    }
  }
  exportRecording(line.options);
  return kExitSuccess;
}

void addMseedOptions(CLI::App& command, ExportCommandLine& line) {
  MseedCodes& codes = line.options.mseed;
  // The network, station, location and channel options are registered by this shared function.
  // Their names must stay equal to those in kMseedOnly, because CLI11 throws when asked to count
  // an option it does not know.
  addStreamCodeOptions(command, codes.streams, "miniSEED",
                       "Five miniSEED channel codes (default: band code from the sample rate, "
                       "then H and Z/N/E where the channel's name says UD/NS/EW, else Y and the "
                       "channel's number)");
  command
      .add_option("--encoding", codes.encoding,
                  "miniSEED samples: float32 (the values the host receives) or steim2 (the "
                  "stored 24-bit counts, compressed)")
      ->transform(choiceOf(encodingNames()))
      ->type_name("float32|steim2");
  command.add_option("--start", codes.start,
                     "miniSEED start time YYYY-MM-DDTHH:MM:SS[.ffffff] UTC, instead of the "
                     "header's start time read as Unix seconds");
}

void addCsvOptions(CLI::App& command, ExportCommandLine& line) {
  CsvOptions& csv = line.options.csv;
  // The text given to default_str is for the help only and sets no value. Without --time the
  // initial value of csv.time applies, so a change to one needs the same change to the other.
  command
      .add_option("--time", csv.time,
                  "CSV time column: seconds from the first sample (time_s, 6 decimals, more "
                  "above 100 kHz), or utc, the start time read as Unix seconds plus the "
                  "offset (time_utc, YYYY-MM-DDTHH:MM:SS.ffffffZ)")
      ->transform(choiceOf(kTimeNames, ChoiceCase::ignored))
      ->type_name("seconds|utc")
      ->default_str("seconds");
}

}  // namespace

Command addExportCommand(CLI::App& app) {
  auto line = std::make_shared<ExportCommandLine>();
  CLI::App* command = app.add_subcommand(
      "export",
      "Write the samples exactly as the plug-in delivers them to the host (each stored sample "
      "x scale x 1000 in float32).");
  // Needed by refuseOptionsOfOtherFormats, which goes through this pointer without a null test.
  line->command = command;
  command->add_option("FILE", line->options.input, "The SD recording")->required();
  command->add_option("-f,--format", line->options.format, formatHelp())
      ->required()
      ->transform(choiceOf(kFormatNames, ChoiceCase::ignored))
      ->type_name("csv|f32|mseed");
  command->add_option("-o,--output", line->options.output, kOutputHelp)->required();
  command->add_flag("--force", line->options.replaceExisting, kForceHelp);
  addTimeCorrectionsOption(*command, line->options.timeCorrections);
  addCsvOptions(*command, *line);
  // The range applies to a value that was given; without the option the field's initial value goes
  // on to the export.
  command
      ->add_option("--threads", line->options.threads,
                   "Threads formatting the CSV rows or packing the miniSEED records (default: "
                   "one a core); the bytes are the same for any number")
      ->check(CLI::Range(1, 1024));
  addMseedOptions(*command, *line);
  command->footer(
      "Examples:\n  zarnsd export station.sd -f csv -o station.csv\n"
      "  zarnsd export station.sd -f csv --time utc -o - | head\n"
      "  zarnsd export station.sd -f mseed -o station.mseed --network XX --station ST01");
  // The lambda shares ownership of line, so the fields bound to the options above outlive this
  // function and are still there when the command runs.
  return {command, [line] { return runExport(*line); }};
}

}  // namespace zarn::sdtool
