/*
 * Keeps the catalogue's day file rows in step with the files on disk. A walk below the root stamps
 * the files whose path and name agree; the stamps are compared with the catalogue, and the files
 * that differ are read in parallel into fresh rows, while rows of files that are gone or do not
 * read are dropped. A second route builds a row from traces the caller has just written, without
 * reading the file back. Both routes turn trace times into nanoseconds the same way.
 */
#include "zarnsd/archive/archive_catalogue.h"

#include <sys/stat.h>

#include <mutex>
#include <sstream>

#include "common/parallel.h"
#include "common/tool_error.h"
#include "seed/mseed_records.h"

namespace zarn::sdtool {
namespace {

namespace fs = std::filesystem;
namespace cat = zarn::catalogue;

// Empty parts are kept, since an empty location leaves two dots in a row: "XX.ABC..HHZ.D.2024.017"
// gives seven parts, the third empty.
std::vector<std::string> partsOf(const std::string& name) {
  std::vector<std::string> parts;
  std::istringstream in(name);
  std::string part;
  while (std::getline(in, part, '.')) {
    parts.push_back(part);
  }
  // getline yields nothing after a final dot, so that empty part is added here: "a.b." has three
  // parts.
  if (!name.empty() && name.back() == '.') {
    parts.emplace_back();
  }
  return parts;
}

// The codes a day file's name gives, when it is a day file's name in its place:
// YEAR/NET/STA/CHAN.D/NET.STA.LOC.CHAN.D.YEAR.DOY.
std::optional<StreamCodes> codesOfDayFile(const fs::path& relative) {
  std::vector<std::string> folders;
  for (const fs::path& part : relative) {
    folders.push_back(part.string());
  }
  if (folders.size() != 5) {
    return std::nullopt;
  }
  const std::vector<std::string> name = partsOf(folders[4]);
  // The name repeats its folders and must agree with them: in 2024/XX/ABC/HHZ.D only
  // XX.ABC.*.HHZ.D.2024.* can pass. The location stands in the name alone.
  if (name.size() != 7 || name[4] != "D" || name[5] != folders[0] || name[0] != folders[1] ||
      name[1] != folders[2] || folders[3] != name[3] + ".D" || name[6].size() != 3) {
    return std::nullopt;
  }
  return StreamCodes{name[0], name[1], name[2], name[3]};
}

std::optional<cat::DayFileStamp> stampOf(const fs::path& root, const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return cat::DayFileStamp{
      path.lexically_relative(root).generic_string(), status.st_size,
      static_cast<cat::NanoTime>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

// The last sample lies samples - 1 intervals after the first: 100 samples at 100 a second from 0
// end at 990000 microseconds, kept as 990000000 nanoseconds.
std::optional<cat::DayTraceSummary> summaryOf(MicroTime start, double rate, std::int64_t samples) {
  const auto first = nanoTimeOf(start);
  const auto last = nanoTimeOf(sampleTime(start, samples - 1, rate));
  if (!first || !last || samples < 1) {
    return std::nullopt;
  }
  return cat::DayTraceSummary{*first, *last, rate, samples};
}

// The stamp's path must already have passed codesOfDayFile, as those from dayFileStamps have,
// because the codes are used without a test. Size and modification time are the stamp's, taken
// before the reading. One trace of another stream or beyond the range throws, which gives up the
// whole file.
cat::DayFileRecord readDayFile(const fs::path& root, const cat::DayFileStamp& stamp) {
  const fs::path path = root / stamp.path;
  const std::optional<StreamCodes> codes = codesOfDayFile(fs::path(stamp.path));
  cat::DayFileRecord record{stamp.path, streamIdOf(*codes), stamp.size, stamp.modified, {}};
  // Read a record at a time: only where each trace lies is kept.
  for (const auto& [trace, samples] : readStoredTraceHeads(path.string())) {
    if (trace.codes.network != codes->network || trace.codes.station != codes->station ||
        trace.codes.location != codes->location || trace.codes.channel != codes->channel) {
      throw ToolError(path.string(), "holds records of another stream");
    }
    const auto summary = summaryOf(trace.start, trace.sampleRate, samples);
    if (!summary) {
      throw ToolError(path.string(), "holds samples after 2262, which it cannot record");
    }
    record.traces.push_back(*summary);
  }
  return record;
}

}  // namespace

cat::StreamId streamIdOf(const StreamCodes& codes) {
  return {codes.network, codes.station, codes.location, codes.channel};
}

std::optional<cat::NanoTime> nanoTimeOf(MicroTime time) {
  cat::NanoTime nano = 0;
  if (__builtin_mul_overflow(time, cat::NanoTime{1000}, &nano)) {
    return std::nullopt;
  }
  return nano;
}

std::vector<cat::DayFileStamp> dayFileStamps(const fs::path& root) {
  std::vector<cat::DayFileStamp> stamps;
  std::error_code error;
  for (auto entry = fs::recursive_directory_iterator(root, error);
       !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.empty() && name.front() == '.') {
      // Skipping the entry alone would still descend into a hidden folder at the next increment.
      entry.disable_recursion_pending();
      continue;
    }
    const fs::path relative = entry->path().lexically_relative(root);
    if (!entry->is_regular_file(error) || !codesOfDayFile(relative)) {
      continue;
    }
    if (const auto stamp = stampOf(root, entry->path())) {
      stamps.push_back(*stamp);
    }
  }
  // A listing cut short is not returned: the files it missed would look gone and lose their rows.
  if (error) {
    throw ToolError(root.string(), "cannot list the day files: " + error.message());
  }
  return stamps;
}

std::optional<cat::DayFileRecord> writtenDayFile(const fs::path& root, const fs::path& path,
                                                 const StreamCodes& codes,
                                                 const std::vector<TraceSpan>& traces) {
  // Size and time are read from disk here, so the file must already be in its final place.
  const std::optional<cat::DayFileStamp> stamp = stampOf(root, path);
  if (!stamp) {
    return std::nullopt;
  }
  cat::DayFileRecord record{stamp->path, streamIdOf(codes), stamp->size, stamp->modified, {}};
  for (const TraceSpan& trace : traces) {
    // As a reading gives it: from the first record's time, on that time's own grid.
    const auto summary = summaryOf(spanSampleTime(trace, 0), trace.sampleRate, trace.samples);
    if (!summary) {
      return std::nullopt;
    }
    record.traces.push_back(*summary);
  }
  return record;
}

std::size_t bringUpToDate(cat::Catalogue& catalogue, const fs::path& root, unsigned threads,
                          RunReports& reporter) {
  const std::vector<cat::DayFileStamp> stamps = dayFileStamps(root);
  const cat::StaleDayFiles stale = cat::staleDayFiles(catalogue, stamps);
  if (stale.changed.empty() && stale.gone.empty()) {
    return 0;
  }
  // Holds pointers into `stamps`, which must stay unchanged until the reading below is over.
  std::map<std::string, const cat::DayFileStamp*> byPath;
  for (const cat::DayFileStamp& stamp : stamps) {
    byPath[stamp.path] = &stamp;
  }
  // Each index writes only its own slot, so the results need no lock; a slot still empty
  // afterwards marks a file that did not read. The reporter is shared and does need one.
  std::vector<std::optional<cat::DayFileRecord>> read(stale.changed.size());
  std::mutex sayMutex;
  forEachIndexInParallel(stale.changed.size(), threads, [&](std::size_t i) {
    try {
      read[i] = readDayFile(root, *byPath.at(stale.changed[i]));
    } catch (const ToolError& error) {
      const std::lock_guard lock(sayMutex);
      reporter.say(error.file(), std::string(error.what()) + ": not in the catalogue", false);
    }
  });
  std::vector<cat::DayFileRecord> records;
  std::vector<std::string> gone = stale.gone;
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (read[i]) {
      records.push_back(std::move(*read[i]));
    } else {
      gone.push_back(stale.changed[i]);  // whatever the catalogue said of it no longer holds
    }
  }
  cat::refreshDayFiles(catalogue, records, gone);
  return records.size();
}

}  // namespace zarn::sdtool
