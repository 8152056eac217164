// importFile: one SD recording from path to host.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "host/kob_host.h"
#include "sdfile/zarn02_head.h"
#include "tsheader/time_series_header.h"

namespace zarn {

inline constexpr std::int32_t kMessageLength = 128;
inline constexpr std::int32_t kDatasetTextLength = 512;

// Blank padded, no terminator.
using Message = std::array<char, kMessageLength>;
using DatasetText = std::array<char, kDatasetTextLength>;

// The module state an import works on; each call overwrites the records it names.
struct ImportContext {
  const KOB_HOST& host;
  ZARN02_HEAD& sdHeader;
  TimeSeriesHeader& header;
  DatasetText& datasetText;
  std::int32_t& abortRequested;
};

// The messages of a file that did not arrive whole; each is followed by a number where one
// tells more. A file refused for its channel count gets "***ChanNum:" and the count.
namespace import_message {
inline constexpr char kChannelCount[] = "***ChanNum:";
// The record (counted from 0) at which reading stopped; records before it were delivered.
inline constexpr char kReadFailed[] = "***ReadErr:";
inline constexpr char kSeekFailed[] = "***SeekErr:";
inline constexpr char kSizeFailed[] = "***SizeErr:";
inline constexpr char kNoMemory[] = "***MemErr:";
}  // namespace import_message

// Imports the file named by `path` (trailing blanks are not part of the name) and returns
// its message: blank, one of the texts above, or the host's reply from BeginDataset.
Message importFile(const ImportContext& context, std::string_view path);

}  // namespace zarn
