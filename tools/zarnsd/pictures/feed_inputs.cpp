/*
 * Decides whether the paths are archives or cards, builds the matching channel-day feed, and
 * derives the axis span and file names that suit that source. Files left out and notes from the
 * feed are reported and clear the `clean` flag, but they do not stop the run. For cards,
 * inventoryApart comes before envelopeSpan, which reads the bounds from its result; for an archive
 * the span comes from the feed.
 */
#include "zarnsd/pictures/feed_inputs.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "common/tool_error.h"
#include "quality/quality_svg.h"
#include "zarnsd/export/export.h"
#include "zarnsd/io/error_report.h"
#include "zarnsd/pictures/feed_pictures.h"

namespace zarn::sdtool {
namespace {

bool takesArchives(const CardInputs& inputs) {
  std::size_t roots = 0;
  for (const std::string& path : inputs.paths) {
    roots += isArchiveRoot(path) ? 1 : 0;
  }
  // Two roots among three paths is a mix and throws. No roots, or no paths at all, means cards.
  if (roots > 0 && roots < inputs.paths.size()) {
    throw UsageError("give either archive roots or cards and recordings, not both");
  }
  return roots > 0;
}

void readCards(const CardInputs& inputs, const std::string& output, FeedInputs& read) {
  read.walk = walkInputs(inputs, read.clean);
  // Checked against each recording before the feed is built, so a clash stops the command early.
  if (!output.empty() && output != "-") {
    for (const std::string& recording : read.walk.recordings) {
      refuseToReplaceInput(recording, output);
    }
  }
  read.feed = cardFeed(read.walk.recordings, {});
  for (const CardRecording& recording : read.feed.inventory.recordings) {
    if (recording.status != RecordingStatus::imported) {
      reportError(recording.facts.path, recording.status == RecordingStatus::refused
                                            ? "the plug-in refuses it: left out"
                                            : "cannot be read: left out");
      read.clean = false;
    }
  }
  // Counts the recordings found by the walk, including those just reported as left out.
  read.sources = "a card: " + std::to_string(read.walk.recordings.size()) + " recordings";
}

void readArchives(const CardInputs& inputs, FeedInputs& read) {
  read.feed = archiveFeed({inputs.paths.begin(), inputs.paths.end()});
  read.sources = "an archive:";
  for (const std::string& root : inputs.paths) {
    read.sources += " " + root;
  }
  read.sources += " (" + std::to_string(read.feed.groups.size()) + " day files)";
}

}  // namespace

FeedInputs readFeedInputs(const CardInputs& inputs, const std::string& output) {
  FeedInputs read;
  if (takesArchives(inputs)) {
    readArchives(inputs, read);
  } else {
    readCards(inputs, output, read);
  }
  for (const ChannelDayFeed::Note& note : read.feed.notes) {
    reportError(note.file, note.text);
    read.clean = false;
  }
  return read;
}

CardInventory inventoryApart(const FeedInputs& read) {
  if (read.feed.source == FeedSource::archive) {
    return {};
  }
  // A second inventory, separate from the one inside the feed, because the axis needs suspect
  // times set apart.
  InventoryOptions options;
  options.setSuspectsApart = true;
  return takeInventory(read.walk.recordings, options);
}

quality::EnvelopeLayout envelopeSpan(const FeedInputs& read, const CardInventory& inventory,
                                     std::int32_t columns) {
  if (read.feed.source == FeedSource::archive) {
    return feedDays(read.feed, columns);
  }
  std::optional<quality::EnvelopeLayout> span;
  for (const InstrumentContinuity& instrument : inventory.instruments) {
    if (instrument.firstSample) {
      // Widens the span by each instrument that has data: 10 to 50 and then 30 to 90 gives 10 to
      // 90. The optional marks the first one, so no placeholder bound enters the minimum.
      span = quality::EnvelopeLayout{
          std::min(span ? span->from : *instrument.firstSample, *instrument.firstSample),
          std::max(span ? span->to : *instrument.endOfData, *instrument.endOfData), columns};
    }
  }
  return span.value_or(quality::EnvelopeLayout{0, 1, columns});
}

std::string dayText(std::int64_t day) {
  // The first ten characters of the minute text are the date, YYYY-MM-DD.
  return quality::utcMinuteText(quality::dayStart(day)).substr(0, 10);
}

std::string dayPlotFileName(const FeedChannel& channel, FeedSource source, std::int64_t day) {
  if (source == FeedSource::archive) {
    return channelLabel(channel, source) + "-" + dayText(day) + ".svg";
  }
  // The instrument and channel numbers keep the names of a card's channels apart on the same day.
  return "I" + std::to_string(channel.instrument) + "-C" + std::to_string(channel.channel) + "-" +
         dayText(day) + ".svg";
}

}  // namespace zarn::sdtool
