#include "zarnsd/pictures/pictures.h"

#include <filesystem>
#include <iostream>

#include "common/tool_error.h"
#include "quality/quality_svg.h"
#include "zarnsd/export/export.h"
#include "zarnsd/io/output_file.h"
#include "zarnsd/pictures/card_sample_runs.h"

namespace zarn::sdtool {
namespace {

namespace q = zarn::quality;

struct ReadCard {
  CardWalk walk;
  CardInventory inventory;
  bool clean = true;
};

ReadCard readCard(const CardInputs& inputs) {
  ReadCard card;
  card.walk = walkInputs(inputs, card.clean);
  InventoryOptions options;
  options.setSuspectsApart = true;
  card.inventory = takeInventory(card.walk.recordings, options);
  for (const CardRecording& recording : card.inventory.recordings) {
    card.clean = card.clean && recording.status == RecordingStatus::imported;
  }
  return card;
}

ExistingOutput existing(bool replace) {
  return replace ? ExistingOutput::replace : ExistingOutput::refuse;
}

}  // namespace

std::string dayText(std::int64_t day) {
  return q::utcMinuteText(q::dayStart(day)).substr(0, 10);
}

std::string dayPlotFileName(std::int16_t instrument, std::int32_t channel, std::int64_t day) {
  return "I" + std::to_string(instrument) + "-C" + std::to_string(channel) + "-" + dayText(day) +
         ".svg";
}

int writeDayPlots(const DayPlotOptions& options) {
  const std::filesystem::path folder(options.folder);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder)) {
    throw ToolError(options.folder,
                    "cannot be made a folder: " + (error ? error.message() : "it is not one"));
  }
  ReadCard card = readCard(options.inputs);
  ChannelWork work;
  work.dayPlots = true;
  work.dayPlot.columns = options.columns;
  work.dayPlot.lineSpan = std::int64_t{options.lineMinutes} * 60 * q::kNanosecondsPerSecond;
  std::int64_t written = 0;
  readCardChannels(card.inventory, work, [&](const ChannelDay& day) {
    const std::filesystem::path path =
        folder / dayPlotFileName(day.channel->instrument, day.channel->channel, day.day);
    // A plot's name ends in .svg, so it never names a recording of the card.
    OutputFile out(path, existing(options.replaceExisting));
    out.write(
        q::dayPlotSvg(*day.plot, channelLabel(*day.channel) + ", " + dayText(day.day) + " (UTC)"));
    out.commit();
    ++written;
  });
  std::cerr << written << " day plots in " << options.folder << "\n";
  return card.clean ? kExitSuccess : kExitFailed;
}

int writeEnvelope(const EnvelopeOptions& options) {
  ReadCard card = readCard(options.inputs);
  for (const std::string& recording : card.walk.recordings) {
    refuseToReplaceInput(recording, options.output);
  }
  OutputFile out(options.output, existing(options.replaceExisting));
  ChannelWork work;
  work.envelope = true;
  work.envelopeSpan = cardSpan(card.inventory, options.columns);
  const std::vector<ChannelState> channels =
      readCardChannels(card.inventory, work, [](const ChannelDay&) {});
  std::vector<q::EnvelopeRow> rows;
  for (const ChannelState& channel : channels) {
    rows.push_back({channelLabel(channel.key), &*channel.envelope});
  }
  out.write(q::envelopeSvg(rows, "Envelope of every channel, " +
                                     q::utcMinuteText(work.envelopeSpan.from) + " to " +
                                     q::utcMinuteText(work.envelopeSpan.to) + " UTC"));
  out.commit();
  return card.clean ? kExitSuccess : kExitFailed;
}

}  // namespace zarn::sdtool
