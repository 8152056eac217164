#include "zarnsd/scan/scan_quality.h"

#include <algorithm>

#include "common/display_text.h"

namespace zarn::sdtool {
namespace {

std::string channelName(const ChannelQualitySummary& channel) {
  return "ch" + std::to_string(channel.channel) + " " + fileNameText(channel.name);
}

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
    if (summaries.empty() || summaries.back().instrument != channel.instrument) {
      summaries.push_back({channel.instrument, {}});
    }
    std::vector<ChannelQualitySummary>& channels = summaries.back().channels;
    auto found = std::find_if(channels.begin(), channels.end(),
                              [&](const auto& known) { return known.channel == channel.channel; });
    if (found == channels.end()) {
      channels.push_back({channel.channel, channel.name});
      found = channels.end() - 1;
    }
    addDay(*found, day.quality);
  }
  for (InstrumentQualitySummary& summary : summaries) {
    std::sort(summary.channels.begin(), summary.channels.end(),
              [](const auto& a, const auto& b) { return a.channel < b.channel; });
  }
  return summaries;
}

std::string qualityLine(const InstrumentQualitySummary& summary) {
  std::vector<std::string> parts;
  for (const ChannelQualitySummary& channel : summary.channels) {
    if (channel.dead()) {
      parts.push_back("dead " + channelName(channel) + " (one count throughout)");
    } else if (channel.flatTime > 0) {
      parts.push_back("flat " + channelName(channel) + " " + lengthText(channel.flatTime) +
                      ", longest " + lengthText(channel.longestFlat));
    }
  }
  for (const ChannelQualitySummary& channel : summary.channels) {
    if (channel.clipped > 0) {
      parts.push_back("clipped " + channelName(channel) + " " + std::to_string(channel.clipped) +
                      " samples in " + std::to_string(channel.clippedRuns) + " runs");
    }
  }
  if (parts.empty()) {
    return "no dead, flat or clipped channel";
  }
  std::string line;
  for (const std::string& part : parts) {
    line += (line.empty() ? "" : "; ") + part;
  }
  return line;
}

nlohmann::ordered_json qualityJson(const InstrumentQualitySummary& summary) {
  nlohmann::ordered_json channels = nlohmann::ordered_json::array();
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
