// The archive's side of the channel-day feed: its day files found and read.
#pragma once

#include <filesystem>
#include <vector>

#include "zarnsd/quality/channel_day_feed.h"

namespace zarn::sdtool {

// Adds a group for every day file under `root`, and notes for the files that are none.
void addArchiveGroups(const std::filesystem::path& root, ChannelDayFeed& feed);

// Reads the group's day file whole and hands each of its traces on as a run.
void readArchiveGroup(const FeedGroup& group, const BlockRunsSink& sink);

}  // namespace zarn::sdtool
