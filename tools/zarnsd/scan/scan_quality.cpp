/*
 * Condenses channel-day figures into one summary per instrument and renders it as a line of text
 * or as JSON. Each day is traced through its group and channel index back to the feed, then added
 * to the running totals of its channel. Both renderings work from these totals alone, so the
 * samples are not needed again.
 */
#include "zarnsd/scan/scan_quality.h"

#include <algorithm>

#include "common/display_text.h"

namespace zarn::sdtool {
namespace {

std::string channelName(const ChannelQualitySummary& channel) {
  return "ch" + std::to_string(channel.channel) + " " + fileNameText(channel.name);
}

// Counts and times add up over the days, but the longest flat span is a maximum: days with 90 s
// and 70 s give 90 s, not 160 s. High and low clipping go into one count.
void addDay(ChannelQualitySummary& channel, const quality::ChannelDayQuality& day) {
  channel.samples += day.samples;
  channel.flatSamples += day.flatSamples;
  channel.flatTime += day.flatTime;
  channel.longestFlat = std::max(channel.longestFlat, day.longestFlat);
  channel.clipped += day.clippedHigh + day.clippedLow;
  channel.clippedRuns += day.clippedRuns;
  channel.spikes += day.spikes;
}

}  // namespace

std::vector<InstrumentQualitySummary> summarizeQuality(const ChannelDayFeed& feed,
                                                       const FeedFigures& figures) {
  std::vector<InstrumentQualitySummary> summaries;
  for (const ChannelDayFigures& day : figures.days) {
    const FeedChannel& channel = feed.groups[day.group].channels[day.channel];
    // Only the last summary is compared, so the days of an instrument must arrive together. If one
    // came back after another instrument, it would get a second summary.
    if (summaries.empty() || summaries.back().instrument != channel.instrument) {
      summaries.push_back({channel.instrument, {}});
    }
    std::vector<ChannelQualitySummary>& channels = summaries.back().channels;
    auto found = std::find_if(channels.begin(), channels.end(),
                              [&](const auto& known) { return known.channel == channel.channel; });
    if (found == channels.end()) {
      // Only number and name are given and the totals start at 0. The name is that of the
      // channel's first day.
      channels.push_back({channel.channel, channel.name});
      // push_back may move the elements, which leaves the old iterator invalid.
      found = channels.end() - 1;
    }
    addDay(*found, day.quality);
  }
  for (InstrumentQualitySummary& summary : summaries) {
    // Channels stand in the order in which their days first appeared, so they are sorted by number
    // here.
    std::sort(summary.channels.begin(), summary.channels.end(),
              [](const auto& a, const auto& b) { return a.channel < b.channel; });
  }
  return summaries;
}

std::string qualityLine(const InstrumentQualitySummary& summary) {
  std::string dead;
  std::string flat;
  std::string clipped;
  const auto add = [](std::string& list, const std::string& item) {
    list += (list.empty() ? "" : ", ") + item;
  };
  for (const ChannelQualitySummary& channel : summary.channels) {
    // A dead channel also has flat time, so it is tested first and listed once. Clipping is tested
    // apart from both: a channel stuck at a limit can appear as dead and as clipped.
    if (channel.dead()) {
      add(dead, channelName(channel));
    } else if (channel.flatTime > 0) {
      add(flat, channelName(channel) + " " + lengthText(channel.flatTime) + ", longest " +
                    lengthText(channel.longestFlat));
    }
    if (channel.clipped > 0) {
      add(clipped, channelName(channel) + " " + std::to_string(channel.clipped) + " samples in " +
                       std::to_string(channel.clippedRuns) + " runs");
    }
  }
  std::string line;
  // The order here is the order in the line. Pointers spare copying the lists, and a list that
  // stayed empty drops out with its label.
  for (const auto& [label, list] : {std::pair{"dead (one count throughout): ", &dead},
                                    std::pair{"flat: ", &flat}, std::pair{"clipped: ", &clipped}}) {
    if (!list->empty()) {
      line += (line.empty() ? "" : "; ") + std::string(label) + *list;
    }
  }
  return line.empty() ? "no dead, flat or clipped channel" : line;
}

nlohmann::ordered_json qualityJson(const InstrumentQualitySummary& summary) {
  nlohmann::ordered_json channels = nlohmann::ordered_json::array();
  // Unlike the text line, this lists channels without any finding too, so a reader can tell a good
  // channel from one without samples.
  for (const ChannelQualitySummary& channel : summary.channels) {
    channels.push_back({{"channel", channel.channel},
                        {"name", fileNameText(channel.name)},
                        {"samples", channel.samples},
                        {"dead", channel.dead()},
                        {"flatSamples", channel.flatSamples},
                        {"flatSeconds", secondsOf(channel.flatTime)},
                        {"longestFlatSeconds", secondsOf(channel.longestFlat)},
                        {"clippedSamples", channel.clipped},
                        {"clippedRuns", channel.clippedRuns},
                        {"spikes", channel.spikes}});
  }
  return channels;
}

}  // namespace zarn::sdtool
