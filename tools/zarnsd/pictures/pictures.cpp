/*
 * Turns recordings into SVG pictures along one path: readFeedInputs builds a feed, a PictureWork
 * says what to compute, drawPictures computes it and an OutputFile takes the text. Day plots are
 * written inside the callback, one file each, while the envelope needs the results of the whole
 * feed before its single file is written. Both functions commit a file only after its text is
 * complete, and both return failure when the inputs were not read cleanly or gave no picture, even
 * if files were written.
 */
#include "zarnsd/pictures/pictures.h"

#include <atomic>
#include <filesystem>
#include <iostream>

#include "common/tool_error.h"
#include "quality/quality_svg.h"
#include "zarnsd/io/output_file.h"
#include "zarnsd/pictures/feed_inputs.h"
#include "zarnsd/pictures/feed_pictures.h"

namespace zarn::sdtool {
namespace {

namespace q = zarn::quality;

ExistingOutput existing(bool replace) {
  return replace ? ExistingOutput::replace : ExistingOutput::refuse;
}

}  // namespace

int writeDayPlots(const DayPlotOptions& options) {
  const std::filesystem::path folder(options.folder);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder)) {
    throw ToolError(options.folder,
                    "cannot be made a folder: " + (error ? error.message() : "it is not one"));
  }
  const FeedInputs read = readFeedInputs(options.inputs, "");
  PictureWork work;
  work.dayPlots = true;
  work.dayPlot.columns = options.columns;
  // Widened to 64 bits before multiplying: 60 minutes are 3.6e12 ns, far past 32 bits.
  work.dayPlot.lineSpan = std::int64_t{options.lineMinutes} * 60 * q::kNanosecondsPerSecond;
  // Atomic, so the count stays right if drawPictures calls back from several threads at once.
  std::atomic<std::int64_t> written = 0;
  drawPictures(read.feed, work, [&](const FeedGroup& group, std::size_t c, const q::DayPlot& plot) {
    const FeedChannel& channel = group.channels[c];
    // A plot's name ends in .svg, so it never names a recording or a day file.
    OutputFile out(folder / dayPlotFileName(channel, read.feed.source, group.day),
                   existing(options.replaceExisting));
    out.write(q::dayPlotSvg(
        plot, channelLabel(channel, read.feed.source) + ", " + dayText(group.day) + " (UTC)"));
    out.commit();
    ++written;
  });
  std::cerr << written.load() << " day plots in " << options.folder << "\n";
  return read.clean && written > 0 ? kExitSuccess : kExitFailed;
}

int writeEnvelope(const EnvelopeOptions& options) {
  const FeedInputs read = readFeedInputs(options.inputs, options.output);
  OutputFile out(options.output, existing(options.replaceExisting));
  PictureWork work;
  work.envelopes = true;
  work.envelopeSpan = envelopeSpan(read, inventoryApart(read), options.columns);
  const std::vector<ChannelEnvelope> envelopes =
      drawPictures(read.feed, work, [](const FeedGroup&, std::size_t, const q::DayPlot&) {});
  std::vector<q::EnvelopeRow> rows;
  for (const ChannelEnvelope& channel : envelopes) {
    // Each row points into envelopes, so that vector must stay alive and unchanged until
    // envelopeSvg returns.
    rows.push_back({channel.label, &channel.envelope});
  }
  out.write(q::envelopeSvg(rows, "Envelope of every channel, " + read.sources));
  out.commit();
  return read.clean && !rows.empty() ? kExitSuccess : kExitFailed;
}

}  // namespace zarn::sdtool
