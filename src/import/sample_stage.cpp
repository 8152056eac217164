/*
 * Links the block reader to the host: readRecordBlocks passes blocks to offerToHost, which finds
 * its SampleContext behind the untyped receiver pointer.
 */
#include "import/sample_stage.h"

#include "host/host_services.h"

namespace zarn {
namespace {

// Every block is offered, whatever the host answers.
bool offerToHost(void* receiver, float* floats, const std::uint8_t*, std::int32_t records) {
  const SampleContext& context = *static_cast<SampleContext*>(receiver);
  if (callWriteBlock(context.host, floats, records) != 0) {
    context.abortRequested = -1;
  }
  return true;
}

}  // namespace

DeliveryResult deliverSamples(const SampleContext& context, platform::InputFile& file,
                              std::int32_t sampleCount, BlockBuffer& buffer) {
  // The sink needs a non-const receiver. The copy's members are references, so abortRequested
  // still reaches the caller's flag.
  SampleContext receiver = context;
  const BlockSink toHost{offerToHost, &receiver};
  return readRecordBlocks(file, sampleCount, channelFactors(context.sdHeader),
                          RawRecords::overwritten, toHost, buffer);
}

}  // namespace zarn
