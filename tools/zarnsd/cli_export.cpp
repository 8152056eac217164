// The command lines of `export` and `plot`.
#include <map>
#include <memory>

#include "commands.h"
#include "export.h"
#include "plot.h"

namespace zarn::sdtool {
namespace {

const std::map<std::string, ExportFormat> kFormatNames{
    {"csv", ExportFormat::csv}, {"f32", ExportFormat::f32}, {"mseed", ExportFormat::mseed}};
const std::map<std::string, MseedEncoding> kEncodingNames{{"float32", MseedEncoding::float32},
                                                          {"steim2", MseedEncoding::steim2}};

struct ExportCommandLine {
  ExportOptions options;
  std::vector<std::string> channels;
};

std::string formatHelp() {
  std::string help =
      "csv: a header row, then the time in seconds and the five values a row; f32: "
      "little-endian float32, five a sample time; mseed: miniSEED, one float32 trace a channel";
  if (!hasMseedWriter()) {
    help += " (not in this build: it was made without libmseed)";
  }
  return help;
}

int runExport(ExportCommandLine& line) {
  if (line.channels.size() == zarn_head::kChannels) {
    ChannelCodes codes;
    std::copy(line.channels.begin(), line.channels.end(), codes.begin());
    line.options.mseed.channels = codes;
  }
  exportRecording(line.options);
  return 0;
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
                  "Five miniSEED channel codes (default: band code from the sample rate, H, and "
                  "Z/N/E where the channel's name says UD/NS/EW, else the channel's number)")
      ->expected(5);
  command
      .add_option("--encoding", codes.encoding,
                  "miniSEED samples: float32 (the values the host receives) or steim2 (the "
                  "stored 24-bit counts, compressed)")
      ->transform(CLI::CheckedTransformer(kEncodingNames).description(""))
      ->type_name("float32|steim2");
  command.add_option("--start", codes.start,
                     "miniSEED start time YYYY-MM-DDTHH:MM:SS[.ffffff] UTC, instead of the "
                     "header's start time read as Unix seconds");
}

}  // namespace

Command addExportCommand(CLI::App& app) {
  auto line = std::make_shared<ExportCommandLine>();
  CLI::App* command = app.add_subcommand(
      "export",
      "Write the samples exactly as the plug-in delivers them to the host (each stored sample "
      "x scale x 1000 in float32).");
  command->add_option("FILE", line->options.input, "The SD recording")->required();
  command->add_option("-f,--format", line->options.format, formatHelp())
      ->required()
      ->transform(CLI::CheckedTransformer(kFormatNames, CLI::ignore_case).description(""))
      ->type_name("csv|f32|mseed");
  command->add_option("-o,--output", line->options.output, "The file to write")->required();
  addMseedOptions(*command, *line);
  command->footer(
      "Examples:\n  zarnsd export station.sd -f csv -o station.csv\n"
      "  zarnsd export station.sd -f mseed -o station.mseed --network XX --station ST01");
  return {command, [line] { return runExport(*line); }};
}

Command addPlotCommand(CLI::App& app) {
  auto options = std::make_shared<PlotOptions>();
  CLI::App* command = app.add_subcommand(
      "plot",
      "Draw the five channels stacked on one time axis as SVG, each pixel column showing the "
      "range of its samples.");
  command->add_option("FILE", options->input, "The SD recording")->required();
  command->add_option("-o,--output", options->output, "The SVG file to write")->required();
  command->add_option("--width", options->layout.width, "Picture width in pixels")
      ->capture_default_str()
      ->check(CLI::Range(200, 20000));
  command
      ->add_option("--channel-height", options->layout.channelHeight,
                   "Height of one channel's band in pixels")
      ->capture_default_str()
      ->check(CLI::Range(20, 2000));
  command->footer("Example:\n  zarnsd plot station.sd -o station.svg --width 1600");
  return {command, [options] {
            plotRecording(*options);
            return 0;
          }};
}

}  // namespace zarn::sdtool
