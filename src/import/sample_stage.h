// The sample stage: the records of an open SD file, block by block, to the host's WriteBlock.
#pragma once

#include <cstdint>

#include "host/kob_host.h"
#include "platform/file_input.h"
#include "sdfile/record_blocks.h"
#include "sdfile/zarn02_head.h"

namespace zarn {

struct SampleContext {
  const KOB_HOST& host;
  const ZARN02_HEAD& sdHeader;
  std::int32_t& abortRequested;
};

// Delivers `sampleCount` records from the file's current position in the blocks of
// readRecordBlocks, each to WriteBlock, through `buffer`, which the caller releases. A failed
// WriteBlock sets abortRequested and delivery goes on.
DeliveryResult deliverSamples(const SampleContext& context, platform::InputFile& file,
                              std::int32_t sampleCount, BlockBuffer& buffer);

}  // namespace zarn
