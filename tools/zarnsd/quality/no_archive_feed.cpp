// Without libmseed no day file can be read: no path is taken for an archive.
#include "common/tool_error.h"
#include "zarnsd/quality/archive_day_feed.h"

namespace zarn::sdtool {

void addArchiveGroups(const std::filesystem::path& root, ChannelDayFeed&) {
  throw ToolError(root.string(), "archives cannot be read: zarnsd was built without libmseed");
}

void readArchiveGroup(const FeedGroup& group, const BlockRunsSink&) {
  throw ToolError(group.dayFile, "archives cannot be read: zarnsd was built without libmseed");
}

ChannelDayFeed archiveFeed(const std::vector<std::filesystem::path>& roots) {
  ChannelDayFeed feed;
  feed.source = FeedSource::archive;
  for (const std::filesystem::path& root : roots) {
    addArchiveGroups(root, feed);
  }
  return feed;
}

bool isArchiveRoot(const std::filesystem::path&) {
  return false;
}

}  // namespace zarn::sdtool
