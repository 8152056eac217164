// The command line of `gen`.
#include <cmath>
#include <memory>

#include "common/tool_error.h"
#include "zarnsd/commands.h"
#include "zarnsd/gen/gen.h"
#include "zarnsd/option_choices.h"

namespace zarn::sdtool {
namespace {

// The keys are the words --content accepts, in upper or lower case.
const std::map<std::string, Content> kContentNames{
    {"sine", Content::sine}, {"noise", Content::noise}, {"impulse", Content::impulse}};

// What the parser fills in. Most options bind straight to members of `options`; the five-value
// lists and the channel count are parsed into types of their own here, and runGen carries them
// over into `options.fields` before generating.
struct GenCommandLine {
  GenOptions options;
  std::vector<float> scales;
  std::vector<float> gains;
  std::vector<std::string> names;
  int channelCount = 5;
};

// A finite number above zero, or at zero and above when `zeroAllowed`.
CLI::Validator finiteNumber(bool zeroAllowed) {
  // CLI11 takes an empty string from the function as acceptance and any other string as the error
  // message to show.
  return CLI::Validator(
      [zeroAllowed](std::string& text) -> std::string {
        char* end = nullptr;
        // strtod leaves `end` at the start when it reads no number and at the first leftover
        // character otherwise, so "abc" and "10x" are both refused. "1e999" becomes infinity and
        // fails isfinite.
        const double value = std::strtod(text.c_str(), &end);
        // A NaN fails either comparison. "0" passes for --duration, which allows zero, and fails
        // for --rate.
        const bool inRange = zeroAllowed ? value >= 0 : value > 0;
        if (end == text.c_str() || *end != '\0' || !std::isfinite(value) || !inRange) {
          return text + " is not a finite number " + (zeroAllowed ? "of 0 or more" : "above 0");
        }
        return {};
      },
      zeroAllowed ? "NONNEGATIVE" : "POSITIVE");
}

// What the SD header holds: six bytes a channel name, a comment ended by a zero byte.
constexpr std::size_t kNameBytes = 6;
constexpr std::size_t kCommentBytes = 375;

// Text the header cannot hold is refused rather than cut without a word.
void refuseTextTooLong(const GenCommandLine& line) {
  // size() counts bytes, not letters: in UTF-8 "Zürich" has six letters but seven bytes, and is
  // refused.
  for (const std::string& name : line.names) {
    if (name.size() > kNameBytes) {
      throw UsageError("--names: \"" + name + "\" is " + std::to_string(name.size()) +
                       " bytes; a channel name holds " + std::to_string(kNameBytes));
    }
  }
  const std::size_t comment = line.options.fields.comment.size();
  // Exactly 375 bytes still pass.
  if (comment > kCommentBytes) {
    throw UsageError("--comment is " + std::to_string(comment) + " bytes; the header holds " +
                     std::to_string(kCommentBytes));
  }
}

// N comes from the target array. A list option that was not given leaves its vector empty, so the
// sizes differ and the default in `target` stays; a list that was given has five values, because
// the options are declared with expected(5).
template <typename Value, std::size_t N>
void copyIfGiven(const std::vector<Value>& given, std::array<Value, N>& target) {
  if (given.size() == N) {
    std::copy(given.begin(), given.end(), target.begin());
  }
}

// Runs after parsing. The length check comes first, so no output is opened for text that is too
// long, and the copies must precede generateRecording, which sees only `line.options`.
int runGen(GenCommandLine& line) {
  refuseTextTooLong(line);
  copyIfGiven(line.scales, line.options.fields.scale);
  copyIfGiven(line.gains, line.options.fields.gain);
  copyIfGiven(line.names, line.options.fields.names);
  // CLI11 kept the value inside -128 .. 127.
  line.options.fields.channelCount = static_cast<std::int8_t>(line.channelCount);
  // --seed is parsed into `options.seed` alone; this copy makes the same number seed the unused
  // header bytes as well as the noise.
  line.options.fields.fillerSeed = line.options.seed;
  generateRecording(line.options);
  return kExitSuccess;
}

// The options keep references to members of `line`, so it has to stay alive and in place until
// parsing is done. capture_default_str puts the value a member holds at this moment into the help
// text, so the defaults must be set before this call.
void addFieldOptions(CLI::App& gen, GenCommandLine& line) {
  sdwriter::SdFields& fields = line.options.fields;
  gen.add_option("--instrument", fields.instrumentNumber,
                 "Instrument number; a leading digit 1 (or 0 and less) puts the records at "
                 "byte 1025")
      ->capture_default_str();
  gen.add_option("--rate", fields.sampleRate, "Samples per second")
      ->capture_default_str()
      ->check(finiteNumber(false));
  gen.add_option("--start", fields.startTime, "Start time, Unix seconds")->capture_default_str();
  gen.add_option("--scale", line.scales, "Five channel scales (value = sample x scale x 1000)")
      ->expected(5);
  gen.add_option("--gain", line.gains, "Five channel gains")->expected(5);
  gen.add_option("--names", line.names, "Five channel names, 6 bytes at most")->expected(5);
  gen.add_option("--latitude", fields.latitude, "Decimal degrees")->capture_default_str();
  gen.add_option("--longitude", fields.longitude, "Decimal degrees")->capture_default_str();
  gen.add_option("--elevation", fields.elevation, "As stored; the host receives it / 100")
      ->capture_default_str();
  gen.add_option("--comment", fields.comment, "Up to 375 bytes (the host receives the first 64)")
      ->capture_default_str();
  // Parsed as an int and limited to what std::int8_t holds, so that the cast in runGen keeps the
  // value.
  gen.add_option("--channel-count", line.channelCount,
                 "Stored channel count; anything but 5 makes a file the plug-in refuses")
      ->capture_default_str()
      ->check(CLI::Range(-128, 127));
}

void addContentOptions(CLI::App& gen, GenCommandLine& line) {
  GenOptions& options = line.options;
  gen.add_option("--duration", options.durationSeconds, "Seconds of recording")
      ->capture_default_str()
      ->check(finiteNumber(true));
  // Zero is a real count here: recordCountOf prefers any count from 0 up to the duration, so
  // --records 0 gives a file without records. The check keeps a negative number from quietly
  // falling back to --duration.
  gen.add_option("--records", options.records, "Number of records, instead of --duration")
      ->check(CLI::NonNegativeNumber);
  // The transform turns the word into its enum value before it is stored. The default in the help
  // is fixed text, so it has to be changed together with the default in GenOptions.
  gen.add_option("--content", options.content, "sine, noise or impulse")
      ->transform(choiceOf(kContentNames, ChoiceCase::ignored))
      ->type_name("sine|noise|impulse")
      ->default_str("sine");
  // The upper bound is 8388607, the largest signed 24-bit value. Impulses are returned without
  // clamping, so this bound is what keeps them in range in both signs.
  gen.add_option("--amplitude", options.amplitude, "Peak sample in counts")
      ->capture_default_str()
      ->check(CLI::Range(0, (1 << 23) - 1));
  gen.add_option("--frequency", options.frequency,
                 "Sine frequency of channel 1 in Hz; channel c runs at c times it")
      ->capture_default_str()
      ->check(finiteNumber(true));
  gen.add_option("--seed", options.seed, "Seed of the noise and of the unused header bytes")
      ->capture_default_str();
  // checkOptions tests the same limit again against the record size, for callers that do not come
  // through the command line.
  gen.add_option("--trailing-bytes", options.trailingBytes,
                 "Bytes of a partial record after the last whole one")
      ->capture_default_str()
      ->check(CLI::Range(0, 14));
}

}  // namespace

Command addGenCommand(CLI::App& app) {
  // Shared, because the option bindings point into this object and the returned callback reads it
  // after this function has ended. The callback's copy of the pointer keeps it alive for as long
  // as the command is kept.
  auto line = std::make_shared<GenCommandLine>();
  CLI::App* gen = app.add_subcommand(
      "gen", "Write a synthetic SD recording with seeded sine, noise or impulse content.");
  gen->add_option("-o,--output", line->options.output, "The SD file to write")->required();
  gen->add_flag("--force", line->options.replaceExisting,
                "Replace an existing output file (without it an existing file is refused)");
  addFieldOptions(*gen, *line);
  addContentOptions(*gen, *line);
  gen->footer(
      "Examples:\n  zarnsd gen -o day.sd --rate 100 --duration 86400 --content noise --seed 7\n"
      "  zarnsd gen -o short.sd --records 10 --trailing-bytes 7 --instrument 150");
  return {gen, [line] { return runGen(*line); }};
}

}  // namespace zarn::sdtool
