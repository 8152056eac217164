// The command line of `archive`.
#include <memory>

#include "zarnsd/archive/archive.h"
#include "zarnsd/archive/archive_options.h"
#include "zarnsd/commands.h"
#include "zarnsd/option_choices.h"

namespace zarn::sdtool {

// Binds each option to a field of one ArchiveOptions and runs nothing itself. Parsing fills the
// fields after this function has returned, and only the returned action reads them.
Command addArchiveCommand(CLI::App& app, const std::string& commandLine) {
  // Held by shared_ptr because CLI11 keeps references to the fields until parsing; a local struct
  // would be gone by then.
  auto line = std::make_shared<ArchiveOptions>();
  ArchiveOptions& options = *line;
  options.commandLine = commandLine;
  CLI::App* command = app.add_subcommand(
      "archive",
      "Put the recordings of cards into day files of miniSEED per channel in the SDS layout "
      "(ROOT/YEAR/NET/STA/CHAN.D/NET.STA.LOC.CHAN.D.YEAR.DOY), merged with what is there.");
  addCardInputs(*command, options.inputs);
  command->add_option("-o,--output", options.root, "The archive's root folder")->required();
  addArchivePlanOptions(*command, options);
  // The typed name is turned into its SampleEncoding before it is stored. default_str changes only
  // the help text: the real default is the field's initial value, so the two must be kept in step.
  command
      ->add_option("--encoding", options.encoding,
                   "float32: the values the host receives; steim2: the stored 24-bit counts, "
                   "compressed, the scale in the station metadata")
      ->transform(choiceOf(encodingNames()))
      ->type_name("float32|steim2")
      ->default_str("float32");
  command->add_flag("--replace", options.replace,
                    "Where the card's samples differ from the archive's, take the card's "
                    "(default: keep the archive's and say so)");
  command->add_option("--stationxml", options.stationXml,
                      "Write FDSN StationXML 1.2 of the whole archive (every stream of every run, "
                      "from its catalogue) to this file; an existing StationXML file there is "
                      "brought up to date");
  command->add_flag("--force", options.replaceStationXml,
                    "Replace a --stationxml file that is no StationXML document (without it such "
                    "a file is refused; day files are always merged)");
  addMetadataUnitOptions(*command, options.unit, options.scaleUnit);
  command->add_flag("-v,--verbose", options.verbose,
                    "Name every duplicate archived once and every suspect left out (default: "
                    "a count and the first few per instrument)");
  // A typed 0 is refused, since runWorkers takes 0 in this field to mean as many workers as the
  // machine has threads.
  command->add_option("--threads", options.threads, "Worker threads (default: every core)")
      ->check(CLI::Range(1u, 1024u));
  // capture_default_str reads the field at this moment, so the help shows whatever initial value
  // ArchiveOptions gives it.
  command
      ->add_option("--wait", options.lockWaitSeconds,
                   "Seconds to wait for another archive run into the same root to finish; one "
                   "run at a time writes an archive")
      ->capture_default_str();
  command->footer(
      "Exit status: 0 when every recording is in the archive, 1 when one was skipped or a day "
      "file failed, 2 for a usage error.\n"
      "Examples:\n  zarnsd archive /media/card -o /data/sds --network ZN --station ST01\n"
      "  zarnsd archive card1 card2 -o sds --stations stations.csv --encoding steim2 "
      "--stationxml stations.xml");
  // The lambda copies the shared_ptr, which keeps the options alive for as long as the caller
  // holds the command.
  return {command, [line] { return archiveRecordings(*line); }};
}

}  // namespace zarn::sdtool
