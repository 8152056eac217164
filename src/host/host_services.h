// Calls of the host's services. Each runs the host code under the host's own floating-point
// state. The caller makes sure the slot it calls is not null.
#pragma once

#include <cstdint>

#include "host/kob_host.h"

namespace zarn {

void callBeginBatch(const KOB_HOST& host);
std::int32_t callBeginDataset(const KOB_HOST& host, std::uint8_t* header, char* replyText);
std::int32_t callWriteBlock(const KOB_HOST& host, float* block, std::int32_t sampleCount);
void callEndBatch(const KOB_HOST& host);
std::int32_t callGetBatchResult(const KOB_HOST& host);

// The channel count every block carries.
inline constexpr std::int32_t kBlockChannels = 5;

}  // namespace zarn
