// importFile: one SD recording from path to host.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/kob_host.h"
#include "import/import_message.h"
#include "sdfile/zarn02_head.h"
#include "tsheader/time_series_header.h"

namespace zarn {

// The module state an import works on; each call overwrites the records it names.
struct ImportContext {
  const KOB_HOST& host;
  ZARN02_HEAD& sdHeader;
  TimeSeriesHeader& timeSeriesHeader;
  DatasetText& datasetText;
  std::int32_t& abortRequested;
};

// Imports the file named by `path` (trailing blanks are not part of the name): opens and
// checks it, hands the host its time-series header and its records, closes it.
ImportOutcome importFile(const ImportContext& context, std::string_view path);

}  // namespace zarn
