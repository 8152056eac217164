// The command line of the options archive and verify share.
#include <map>

#include "zarnsd/archive/archive_options.h"
#include "zarnsd/card_inputs.h"
#include "zarnsd/option_choices.h"

namespace zarn::sdtool {
namespace {

// The spellings --sensor accepts. The option's type_name repeats them by hand, so a new kind has
// to be added in both places.
const std::map<std::string, SensorKind> kSensorNames{{"broadband", SensorKind::broadband},
                                                     {"short-period", SensorKind::shortPeriod}};

}  // namespace

// The fields are bound by reference, so `options` must outlive the parsing of `command`. The
// stream code flags are added first because --stations needs their handles for its exclusions.
void addArchivePlanOptions(CLI::App& command, ArchiveOptions& options) {
  const StreamCodeFlags flags = addStreamCodeOptions(
      command, options.streams, "",
      "Five channel codes, - to leave a channel out (default: band code from the sample rate "
      "and --sensor, then H and Z/N/E where the channel's name says UD/NS/EW, else Y and the "
      "channel's number)");
  command
      .add_option("--sensor", options.sensor,
                  "broadband or short-period: the band code of the default channel codes "
                  "(100 Hz: H or E)")
      ->transform(choiceOf(kSensorNames))
      ->type_name("broadband|short-period")
      ->default_str("broadband");
  // The table gives network, station and location per instrument, so a single value for all would
  // contradict it. CLI11 applies an exclusion both ways: the order on the command line does not
  // matter.
  command
      .add_option("--stations", options.stationTable,
                  "CSV table: header instrument,network,station,location[,channel1..channel5]"
                  "[,sensitivity1..sensitivity5][,sensor], a row an instrument (an empty channel "
                  "cell: the default code, -: left out; a sensitivity: the sensor's, as 25 V per "
                  "m/s); recordings of other instruments are skipped")
      ->excludes(flags.network)
      ->excludes(flags.station)
      ->excludes(flags.location);
  // Zero is accepted, a negative number is a usage error. The default depends on the sample rate
  // (0.005 s at 100 Hz), so the help describes it in words.
  command
      .add_option("--tolerance", options.toleranceSeconds,
                  "Seconds within which consecutive recordings continue one another "
                  "(default: half a sample)")
      ->check(CLI::NonNegativeNumber);
  addTimeCorrectionsOption(command, options.timeCorrections);
  command.add_flag("--take-suspects", options.takeSuspects,
                   "Archive recordings whose time or position is suspect (as scan finds them) "
                   "as they are (default: leave them out and name them)");
}

}  // namespace zarn::sdtool
