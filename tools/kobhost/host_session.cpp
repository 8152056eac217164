#include "host_session.h"

#include <cstdio>
#include <cstring>

namespace zarn::kobhost {
namespace {

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// The address of a service's first stack argument. Only 32-bit x86 passes arguments on the
// stack; elsewhere the check is skipped.
template <typename T>
void checkStack(const T& firstArgument, std::uintptr_t& first, const char* service) {
#if defined(__i386__)
  const auto at = reinterpret_cast<std::uintptr_t>(&firstArgument);
  // Zero means no position has been recorded yet, so the first call sets it. It is not updated
  // later: a caller that leaves 4 more bytes on the stack each time shows as -4, -8, -12 against
  // the first call.
  if (first == 0) {
    first = at;
  } else if (at != first) {
    session().faults.push_back(
        std::string{service} + ": stack moved by " +
        std::to_string(static_cast<long long>(at) - static_cast<long long>(first)) +
        " bytes between calls");
  }
#else
  (void)firstArgument;
  (void)first;
  (void)service;
#endif
}

std::int32_t KOB_CDECL beginBatch() {
  checkHostFp("BeginBatch");
  session().calls.push_back("BeginBatch");
  return 0;
}

std::int32_t KOB_CDECL beginDataset(std::uint8_t* header, char* reply) {
  checkHostFp("BeginDataset");
  HostSession& s = session();
  const std::int32_t number = ++s.datasetCount;
  // Numbers start at 1, so a failDataset of 0 matches no call.
  const std::int32_t answer = number == s.script.failDataset ? 1 : 0;
  s.calls.push_back("BeginDataset " + std::to_string(number) + " -> " + std::to_string(answer));
  s.datasetsAccepted += answer == 0 ? 1 : 0;
  // The header is passed on whatever the answer, so a refused dataset's header is recorded too.
  if (s.received != nullptr) {
    s.received->beginDataset(header, kHeaderBytes);
  }
  // Only the reply's own bytes are copied; the rest of the plug-in's buffer keeps its content. A
  // reply of 600 bytes is cut to 512.
  if (s.script.writeReply) {
    std::memcpy(reply, s.script.reply.data(), std::min(s.script.reply.size(), kReplyBytes));
  }
  return answer;
}

std::int32_t KOB_CDECL writeBlock(float* block, std::int32_t channelCount, std::int32_t n) {
  checkHostFp("WriteBlock");
  HostSession& s = session();
  checkStack(block, s.writeBlockStack, "WriteBlock");
  const std::int32_t number = ++s.blockCount;
  const std::int32_t answer = number == s.script.failBlock ? 1 : 0;
  s.calls.push_back("WriteBlock " + std::to_string(number) + " " + std::to_string(channelCount) +
                    " " + std::to_string(n) + " -> " + std::to_string(answer));
  // Checked before the block is read, because n sets how many bytes are taken from it: 2000
  // samples of 5 channels are 40000 bytes. A block refused here is already numbered and logged,
  // but adds nothing to samplesDelivered.
  if (channelCount != 5 || n < 1 || n > 2000) {
    s.faults.push_back("WriteBlock " + std::to_string(number) + ": channels " +
                       std::to_string(channelCount) + ", samples " + std::to_string(n));
    return answer;
  }
  s.samplesDelivered += n;
  // A block that comes before the first dataset has none to belong to, so it is counted but not
  // passed on.
  if (s.received != nullptr && s.datasetCount > 0) {
    // Bytes, not floats: copying through a float register could change a NaN's bits.
    s.received->addBlock(reinterpret_cast<const std::uint8_t*>(block), sizeof(float) * 5 * n, n);
  }
  return answer;
}

std::int32_t KOB_CDECL endBatch() {
  checkHostFp("EndBatch");
  session().calls.push_back("EndBatch");
  return 0;
}

std::int32_t KOB_CDECL getBatchResult() {
  checkHostFp("GetBatchResult");
  HostSession& s = session();
  s.calls.push_back("GetBatchResult -> " + std::to_string(s.script.batchResult));
  return s.script.batchResult;
}

// The slots the plug-in carries but must never call.
template <int Slot>
std::int32_t KOB_CDECL uncalledSlot() {
  session().faults.push_back("slot " + std::to_string(Slot) + " was called");
  return 0;
}

template <int... Slots>
std::array<HostProcedure, sizeof...(Slots)> uncalledSlots(std::integer_sequence<int, Slots...>) {
  // The sequence starts at 0 and slots at 1, hence the + 1: element 0 names slot 1 in its fault.
  return {reinterpret_cast<HostProcedure>(&uncalledSlot<Slots + 1>)...};
}

}  // namespace

HostSession& session() {
  static HostSession theSession;
  return theSession;
}

std::vector<HostProcedure> serviceTable(std::int32_t count) {
  constexpr int kStandIns = 32;
  const auto standIns = uncalledSlots(std::make_integer_sequence<int, kStandIns>{});
  std::vector<HostProcedure> table;
  for (std::int32_t slot = 1; slot <= count; ++slot) {
    table.push_back(standIns[(slot - 1) % kStandIns]);
  }
  // Leaves out a service whose slot lies beyond the table: with a count of 5, slots 7 and 9 are
  // not installed.
  const auto put = [&table](int slot, HostProcedure procedure) {
    if (slot <= static_cast<int>(table.size())) {
      table[slot - 1] = procedure;
    }
  };
  put(host_slot::kBeginBatch, reinterpret_cast<HostProcedure>(&beginBatch));
  put(host_slot::kBeginDataset, reinterpret_cast<HostProcedure>(&beginDataset));
  put(host_slot::kWriteBlock, reinterpret_cast<HostProcedure>(&writeBlock));
  put(host_slot::kEndBatch, reinterpret_cast<HostProcedure>(&endBatch));
  put(host_slot::kGetBatchResult, reinterpret_cast<HostProcedure>(&getBatchResult));
  return table;
}

std::int32_t KOB_CDECL progressCallback(std::int32_t index, const char* message, void* userData) {
  checkHostFp("progress callback");
  HostSession& s = session();
  checkStack(index, s.callbackStack, "progress callback");
  if (userData != &s) {
    s.faults.push_back("progress callback " + std::to_string(index) + ": foreign userData");
  }
  const std::int32_t answer = index == s.script.stopAt ? s.script.stopAnswer : 0;
  s.calls.push_back("Progress " + std::to_string(index) + " \"" + message + "\" -> " +
                    std::to_string(answer));
  if (s.script.echoProgress) {
    // The file beside its message: without a reply text both outcomes are often blank.
    const bool named = index >= 1 && static_cast<std::size_t>(index) <= s.names.size();
    // File indexes start at 1, so index 2 shows names[1]; an index outside the request's names
    // shows "?".
    std::printf("[%d] %s%s%s\n", static_cast<int>(index),
                named ? s.names[static_cast<std::size_t>(index) - 1].c_str() : "?",
                message[0] == '\0' ? "" : ": ", message);
  }
  return answer;
}

// Records only: the control state is left as found, so each later check in the same foreign state
// adds its own fault.
void checkHostFp(const char* where) {
  HostSession& s = session();
  const FpControl now = currentFpControl();
  if (!(now == s.expectedFp)) {
    s.faults.push_back(std::string{where} + ": floating-point control x87 " + hex(now.x87) +
                       " MXCSR " + hex(now.mxcsr) + ", the host's is x87 " + hex(s.expectedFp.x87) +
                       " MXCSR " + hex(s.expectedFp.mxcsr));
  }
}

}  // namespace zarn::kobhost
