/*
 * Presents the day files of SDS archives as a feed with one group per channel and day, and reads a
 * group's samples when asked. Finding and reading are separate steps: addArchiveGroups judges
 * files by name and place alone and stores their paths, and readArchiveGroup later opens one file
 * and hands its records to a sink. dayFileName is the shared test of what counts as a day file,
 * used both to collect groups and to recognise an archive root.
 */
#include "zarnsd/quality/archive_day_feed.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <map>
#include <span>
#include <system_error>

#include "common/display_text.h"
#include "common/time.h"
#include "common/tool_error.h"
#include "seed/mseed_records.h"
#include "seed/sds_layout.h"

namespace zarn::sdtool {
namespace {

namespace fs = std::filesystem;

// Empty parts are kept, so a name with an empty location code, as in NET.STA..CHAN, still gives
// the full number of parts.
std::vector<std::string> splitAtDots(const std::string& name) {
  std::vector<std::string> parts(1);
  for (const char c : name) {
    if (c == '.') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// The whole text has to be a decimal integer: "032" gives 32, while "32x", "+32" and an empty text
// give nothing.
std::optional<int> numberOf(const std::string& text) {
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return number;
}

struct DayFileName {
  StreamCodes codes;
  DayNumber day = 0;
};

// NET.STA.LOC.CHAN.D.YEAR.DOY at ROOT/YEAR/NET/STA/CHAN.D/, as the archive writes it.
std::optional<DayFileName> dayFileName(const fs::path& root, const fs::path& file) {
  const std::vector<std::string> parts = splitAtDots(file.filename().string());
  if (parts.size() != 7 || parts[4] != "D") {
    return std::nullopt;
  }
  const std::optional<int> year = numberOf(parts[5]);
  const std::optional<int> dayOfYear = numberOf(parts[6]);
  if (!year || !dayOfYear || *dayOfYear < 1 || *dayOfYear > 366) {
    return std::nullopt;
  }
  // Day 1 is January 1, hence the - 1: day 32 is February 1.
  DayFileName name{{parts[0], parts[1], parts[2], parts[3]},
                   dayOfCivilDate({*year, 1, 1}) + *dayOfYear - 1};
  // Day 366 of a common year falls on January 1 of the next and fails the year test. Building the
  // path again from the parts refuses a file whose name is right but whose folder is not; for
  // this, file has to begin with root in the same form.
  if (yearDayOf(name.day).year != *year || sdsDayFile(root, name.codes, name.day) != file) {
    return std::nullopt;
  }
  return name;
}

// Whether a trace's start and length in nanoseconds stay within the figures' time limit, so
// that every sample's time is exact integer arithmetic.
bool onTheFiguresAxis(const StoredTrace& trace) {
  constexpr MicroTime kLimit = quality::kTimeLimit / 1000;
  // The start is tested in microseconds, before readArchiveGroup multiplies it by 1000, so that
  // product cannot overflow.
  if (!std::isfinite(trace.sampleRate) || trace.sampleRate <= 0 || trace.start < -kLimit ||
      trace.start > kLimit) {
    return false;
  }
  const double length = static_cast<double>(trace.samples.size()) / trace.sampleRate * 1e9;
  // Start and length are tested separately, so a trace may end at up to twice the limit: about
  // 4.6e18 ns for 73 years, still within a signed 64-bit integer.
  return length <= static_cast<double>(quality::kTimeLimit);
}

}  // namespace

void addArchiveGroups(const fs::path& root, ChannelDayFeed& feed) {
  std::error_code error;
  fs::recursive_directory_iterator walk(root, error);
  if (error) {
    throw ToolError(root.string(), "cannot search the archive: " + error.message());
  }
  // Sorted by stream codes and then by day, so the groups do not depend on the order in which the
  // file system lists files. The map covers one root; the same channel-day in two roots gives two
  // groups.
  std::map<std::pair<std::vector<std::string>, DayNumber>, FeedGroup> days;
  for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    if (error) {
      throw ToolError(root.string(), "cannot search the archive: " + error.message());
    }
    if (walk->is_directory() && walk->path().filename() == ".zarnsd") {
      walk.disable_recursion_pending();  // the archive's own files
      continue;
    }
    if (!walk->is_regular_file()) {
      continue;
    }
    const std::optional<DayFileName> name = dayFileName(root, walk->path());
    if (!name) {
      // A stray file is noted and the search goes on.
      feed.notes.push_back(
          {walk->path().string(), "is no day file by its name or place: left out"});
      continue;
    }
    const StreamCodes& codes = name->codes;
    FeedGroup group;
    group.day = name->day;
    group.channels.push_back({0, 0, codes.channel, codes});
    group.dayFile = walk->path().string();
    days[{{codes.network, codes.station, codes.location, codes.channel}, name->day}] =
        std::move(group);
  }
  for (auto& [key, group] : days) {
    feed.groups.push_back(std::move(group));
  }
}

// Throws at the first record off the time axis. Earlier records of that day have already gone to
// the sink by then, so the caller has to drop them if the day is to be left out.
void readArchiveGroup(const FeedGroup& group, const BlockRunsSink& sink) {
  // Kept outside the callback so that its storage is reused from record to record.
  std::vector<float> values;
  // A record at a time: the day is never held whole.
  streamStoredRecords(group.dayFile, [&](const StoredTrace& record) {
    if (!onTheFiguresAxis(record)) {
      throw ToolError(group.dayFile,
                      "holds a trace from " + utcText(record.start) + " at " +
                          exactText(record.sampleRate) +
                          " Hz that the figures' time axis (1970 +- 73 years) does not hold: "
                          "its day is left out");
    }
    // Microseconds to nanoseconds. Only one of the two sample fields is filled below: counts for
    // Steim2, values for the other encodings.
    quality::SampleRun run{record.start * 1000, record.sampleRate, {}, {}};
    if (record.encoding == SampleEncoding::steim2) {
      run.counts = record.samples;
    } else {
      values.resize(record.samples.size());
      // The word holds the bits of a float, so it is reinterpreted and not converted: 0x3F800000
      // becomes 1.0.
      std::transform(record.samples.begin(), record.samples.end(), values.begin(),
                     [](SampleWord word) { return std::bit_cast<float>(word); });
      run.values = values;
    }
    sink(std::span(&run, 1));
  });
}

// Groups follow the order of the roots. A root that cannot be opened throws, so no partial feed is
// returned.
ChannelDayFeed archiveFeed(const std::vector<fs::path>& roots) {
  ChannelDayFeed feed;
  feed.source = FeedSource::archive;
  for (const fs::path& root : roots) {
    addArchiveGroups(root, feed);
  }
  return feed;
}

// True at the first sign of an archive: a .zarnsd folder, or one day file at its proper place. A
// path that cannot be read gives false, not an exception.
bool isArchiveRoot(const fs::path& path) {
  std::error_code error;
  if (!fs::is_directory(path, error)) {
    return false;
  }
  if (fs::is_directory(path / ".zarnsd", error)) {
    return true;
  }
  // A day file at its place: YEAR/NET/STA/CHAN.D/file.
  fs::recursive_directory_iterator walk(path, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    // Depth counts from 0 for entries directly in path, so YEAR is 0, CHAN.D is 3 and a day file
    // is 4; nothing deeper can be one.
    if (walk.depth() > 4) {
      walk.disable_recursion_pending();
      continue;
    }
    if (walk.depth() == 4 && walk->is_regular_file(error) && dayFileName(path, walk->path())) {
      return true;
    }
  }
  return false;
}

}  // namespace zarn::sdtool
