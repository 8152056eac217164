// The sample stage: reads the records of an open SD file block by block, converts them and
// hands each block to the host's WriteBlock.
#pragma once

#include <cstdint>

#include "host/kob_host.h"
#include "platform/file_input.h"
#include "sdfile/zarn02_head.h"

namespace zarn {

inline constexpr std::int32_t kBlockRecords = 2000;
inline constexpr std::int32_t kRawBlockBytes = kBlockRecords * zarn_head::kRecordBytes;
inline constexpr std::int32_t kSampleBlockFloats = kBlockRecords * zarn_head::kChannels;

// rawBlock: up to 2000 records as stored (30000 bytes); sampleBlock: the same as floats,
// channel the fast index (40000 bytes). Obtained once per file.
struct SampleBuffers {
  std::uint8_t* rawBlock = nullptr;
  float* sampleBlock = nullptr;
};

// Releases rawBlock, then sampleBlock, each only if it was obtained.
void releaseSampleBuffers(SampleBuffers& buffers);

struct SampleContext {
  const KOB_HOST& host;
  const ZARN02_HEAD& sdHeader;
  std::int32_t& abortRequested;
};

enum class Delivery {
  complete,    // every record was offered to the host
  readFailed,  // the file ended early or a read failed; firstUndelivered says where
  noMemory,    // the buffers could not be obtained; nothing was offered
};

struct DeliveryResult {
  Delivery outcome = Delivery::complete;
  // Index from 0 of the first record that could not be read; every record before it was
  // offered, so it is also the number of records delivered.
  std::int32_t firstUndelivered = 0;
};

// Delivers `sampleCount` records from the file's current position: the short block of
// (sampleCount mod 2000) records first, then blocks of 2000, each read by one read. A failed
// WriteBlock sets abortRequested and delivery goes on. A read that fails or comes back short
// (the file shrank) ends it, after the whole records that did arrive have been offered.
DeliveryResult deliverSamples(const SampleContext& context, platform::InputFile& file,
                              std::int32_t sampleCount, SampleBuffers& buffers);

}  // namespace zarn
