// The quality figures of every channel-day a feed plans, worked out on every core: a group
// a task, its channels' days accumulated as its runs arrive, so memory holds one block of
// samples a thread and the finished figures.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quality/channel_day_quality.h"
#include "zarnsd/quality/channel_day_feed.h"

namespace zarn::sdtool {

struct ChannelDayFigures {
  std::size_t group = 0;    // into ChannelDayFeed::groups
  std::size_t channel = 0;  // into the group's channels
  quality::ChannelDayQuality quality;
  // Whether the samples held counts and host values: an archive's day file holds one of
  // them, and the figures of the other are none (empty, JSON null).
  bool hasCounts = true;
  bool hasValues = true;
};

struct FeedFigures {
  std::vector<ChannelDayFigures> days;  // in the feed's group order, then channel
  // Runs left out and files that could not be read, each with its file.
  std::vector<ChannelDayFeed::Note> problems;
};

FeedFigures figuresOf(const ChannelDayFeed& feed, unsigned threads);

// Whether a figure (by its qualityFields() name) is made from the counts or from the host
// values; the others (time, continuity, sample numbers) come from both alike.
bool madeFromCounts(std::string_view field);
bool madeFromValues(std::string_view field);

// The figure as shown for the day: none when its samples are not in the source.
quality::FieldValue shownValue(const ChannelDayFigures& day, const quality::QualityField& field);

}  // namespace zarn::sdtool
