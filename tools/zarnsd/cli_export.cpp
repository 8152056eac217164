// The command lines of `export` and `plot`.
#include <map>
#include <memory>
#include <thread>

#include "commands.h"
#include "export.h"
#include "option_choices.h"
#include "plot.h"
#include "tool_error.h"

namespace zarn::sdtool {
namespace {

// Used in both directions: the -f option turns a name into a format through it, and formatName
// searches it for the name to put in an error. A format without an entry could not be chosen and
// would be named "?".
const std::map<std::string, ExportFormat> kFormatNames{
    {"csv", ExportFormat::csv}, {"f32", ExportFormat::f32}, {"mseed", ExportFormat::mseed}};
const std::map<std::string, MseedEncoding> kEncodingNames{{"float32", MseedEncoding::float32},
                                                          {"steim2", MseedEncoding::steim2}};

const std::map<std::string, CsvTime> kTimeNames{{"seconds", CsvTime::seconds},
                                                {"utc", CsvTime::utc}};

constexpr char kForceHelp[] =
    "Replace an existing output file (without it an existing file is refused)";
constexpr char kOutputHelp[] =
    "The file to write; - for standard output. A device or FIFO is written in place";

// The options each format takes beyond FILE, -f and -o.
const char* const kMseedOnly[] = {"--network",  "--station", "--location",
                                  "--channels", "--start",   "--encoding"};
const char* const kCsvOnly[] = {"--time"};

// CLI11 writes the parsed values straight into these members, so one object has to live from
// registration until the command has run.
struct ExportCommandLine {
  ExportOptions options;
  std::vector<std::string> channels;
  CLI::App* command = nullptr;
};

std::string formatHelp() {
  std::string help =
      "csv: a header row, then the time and the five values a row; f32: little-endian "
      "float32, five a sample time; mseed: miniSEED, one float32 trace a channel";
  if (!hasMseedWriter()) {
    help += " (not in this build: it was made without libmseed)";
  }
  return help;
}

// Searches by value, as the map is keyed by name. The pointer leads into a key of the constant
// map, so it stays valid after the return.
const char* formatName(ExportFormat format) {
  for (const auto& [name, value] : kFormatNames) {
    if (value == format) {
      return name.c_str();
    }
  }
  return "?";
}

// Throws when an option was typed that the chosen format has no use for. With -f csv --station
// ST01 the mseed list is searched, --station counts 1, and the error reads "--station does not
// apply to -f csv (only to -f mseed)".
void refuseOptionsOfOtherFormats(const ExportCommandLine& line) {
  const ExportFormat format = line.options.format;
  const auto refuse = [&](const auto& options, ExportFormat owner) {
    if (format == owner) {
      return;
    }
    for (const char* option : options) {
      // The count tells whether the option was typed, so even a value equal to the default is
      // refused. CLI11 throws for a name that was never registered, so the lists must match the
      // options added below.
      if (line.command->count(option) > 0) {
        throw UsageError(std::string(option) + " does not apply to -f " + formatName(format) +
                         " (only to -f " + formatName(owner) + ")");
      }
    }
  };
  refuse(kMseedOnly, ExportFormat::mseed);
  refuse(kCsvOnly, ExportFormat::csv);
  // Two formats share --threads, which the single owner of the lambda cannot express, so it is
  // tested apart.
  if (format == ExportFormat::f32 && line.command->count("--threads") > 0) {
    throw UsageError("--threads does not apply to -f f32 (only to -f csv and -f mseed)");
  }
}

// Runs after parsing. The checks throw before exportRecording is reached, so a command line they
// reject ends without an export being started.
int runExport(ExportCommandLine& line) {
  refuseOptionsOfOtherFormats(line);
  // The vector is empty when --channels was not given; then nothing is copied and the codes keep
  // their initial state, which leaves the default codes in force.
  if (line.channels.size() == zarn_head::kChannels) {
    ChannelCodes codes;
    std::copy(line.channels.begin(), line.channels.end(), codes.begin());
    line.options.mseed.channels = codes;
  }
  if (line.options.format == ExportFormat::mseed) {
    const MseedCodes& codes = line.options.mseed;
    checkCommandLineCodes(codes.network, codes.station, codes.location, codes.channels);
    if (codes.start) {
      checkMseedStart(*codes.start);
    }
  }
  exportRecording(line.options);
  return kExitSuccess;
}

void addMseedOptions(CLI::App& command, ExportCommandLine& line) {
  MseedCodes& codes = line.options.mseed;
  command.add_option("--network", codes.network, "miniSEED network code")->capture_default_str();
  command.add_option(
      "--station", codes.station,
      "miniSEED station code (default: the instrument number; 100 for a stored number of "
      "0 or less)");
  command.add_option("--location", codes.location, "miniSEED location code (default: empty)");
  command
      .add_option("--channels", line.channels,
                  "Five miniSEED channel codes (default: band code from the sample rate, then "
                  "H and Z/N/E where the channel's name says UD/NS/EW, else Y and the "
                  "channel's number)")
      ->expected(5);
  command
      .add_option("--encoding", codes.encoding,
                  "miniSEED samples: float32 (the values the host receives) or steim2 (the "
                  "stored 24-bit counts, compressed)")
      ->transform(choiceOf(kEncodingNames))
      ->type_name("float32|steim2");
  command.add_option("--start", codes.start,
                     "miniSEED start time YYYY-MM-DDTHH:MM:SS[.ffffff] UTC, instead of the "
                     "header's start time read as Unix seconds");
}

void addCsvOptions(CLI::App& command, ExportCommandLine& line) {
  CsvOptions& csv = line.options.csv;
  // default_str only sets the text the help shows. The value used without --time is the one
  // csv.time was initialised with, so the two must agree.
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
  // refuseOptionsOfOtherFormats asks this pointer for the option counts, so it must be set before
  // the command runs.
  line->command = command;
  command->add_option("FILE", line->options.input, "The SD recording")->required();
  command->add_option("-f,--format", line->options.format, formatHelp())
      ->required()
      ->transform(choiceOf(kFormatNames, ChoiceCase::ignored))
      ->type_name("csv|f32|mseed");
  command->add_option("-o,--output", line->options.output, kOutputHelp)->required();
  command->add_flag("--force", line->options.replaceExisting, kForceHelp);
  addCsvOptions(*command, *line);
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
  // The lambda holds a copy of the shared pointer, so the object CLI11 has references into is
  // still alive after this function returns.
  return {command, [line] { return runExport(*line); }};
}

Command addPlotCommand(CLI::App& app) {
  auto options = std::make_shared<PlotOptions>();
  CLI::App* command = app.add_subcommand(
      "plot",
      "Draw the five channels stacked on one time axis as SVG, each pixel column showing the "
      "range of its samples; the axis is in UTC when the start time is set.");
  command->add_option("FILE", options->input, "The SD recording")->required();
  command->add_option("-o,--output", options->output, kOutputHelp)->required();
  command->add_flag("--force", options->replaceExisting, kForceHelp);
  // capture_default_str takes the default for the help from the field as it is now, so the
  // layout's initial width appears there. Both ends of the range are accepted.
  command->add_option("--width", options->layout.width, "Picture width in pixels")
      ->capture_default_str()
      ->check(CLI::Range(200, 20000));
  command
      ->add_option("--channel-height", options->layout.channelHeight,
                   "Height of one channel's band in pixels")
      ->capture_default_str()
      ->check(CLI::Range(20, 2000));
  command->footer("Example:\n  zarnsd plot station.sd -o station.svg --width 1600");
  // The command returns success unless an exception leaves plotRecording. The captured pointer
  // keeps the parsed options alive until then.
  return {command, [options] {
            plotRecording(*options);
            return kExitSuccess;
          }};
}

}  // namespace zarn::sdtool
