/*
 * Turns each untyped slot of the host's table into a typed call, with a scope object holding the
 * host's floating-point state until the service has returned.
 */
#include "host/host_services.h"

#include "platform/fp_environment.h"

namespace zarn {
namespace {

// The cast is unchecked: `Procedure` must be the slot's real signature and convention, or the call
// is undefined.
template <typename Procedure>
Procedure slotAs(const KOB_HOST& host, int slot) {
  return reinterpret_cast<Procedure>(host.slot(slot));
}

}  // namespace

void callBeginBatch(const KOB_HOST& host) {
  // Must be a named object; an unnamed temporary would end before the call on the next line.
  const platform::HostFpScope hostState;
  slotAs<BeginBatchProc>(host, host_slot::kBeginBatch)();
}

std::int32_t callBeginDataset(const KOB_HOST& host, std::uint8_t* header, char* replyText) {
  const platform::HostFpScope hostState;
  return slotAs<BeginDatasetProc>(host, host_slot::kBeginDataset)(header, replyText);
}

std::int32_t callWriteBlock(const KOB_HOST& host, float* block, std::int32_t sampleCount) {
  const platform::HostFpScope hostState;
  return slotAs<WriteBlockProc>(host, host_slot::kWriteBlock)(block, kBlockChannels, sampleCount);
}

void callEndBatch(const KOB_HOST& host) {
  const platform::HostFpScope hostState;
  slotAs<EndBatchProc>(host, host_slot::kEndBatch)();
}

std::int32_t callGetBatchResult(const KOB_HOST& host) {
  const platform::HostFpScope hostState;
  return slotAs<GetBatchResultProc>(host, host_slot::kGetBatchResult)();
}

}  // namespace zarn
