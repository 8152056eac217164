// KOB_HOST: the host's table of service procedures, handed over by KOB_Init.
//
//   slot  service         arguments                                   result
//   1     BeginBatch      none                                        ignored
//   2     BeginDataset    2048-byte header, 512-byte reply text       0 accepted
//   3     WriteBlock      floats, channel count 5, samples 1..2000    0 accepted
//   7     EndBatch        none                                        ignored
//   9     GetBatchResult  none                                        handed to the request
// The other slots are carried, never called. All services are cdecl.
#pragma once

#include <array>
#include <cstdint>

#include "host/calling_convention.h"

namespace zarn {

using HostProcedure = void(KOB_CDECL*)();
using BeginBatchProc = std::int32_t(KOB_CDECL*)();
using BeginDatasetProc = std::int32_t(KOB_CDECL*)(std::uint8_t* header, char* replyText);
using WriteBlockProc = std::int32_t(KOB_CDECL*)(float* block, std::int32_t channelCount,
                                                std::int32_t sampleCount);
using EndBatchProc = std::int32_t(KOB_CDECL*)();
using GetBatchResultProc = std::int32_t(KOB_CDECL*)();

namespace host_slot {
inline constexpr int kCount = 19;
inline constexpr int kMinimumCount = 12;
inline constexpr int kBeginBatch = 1;
inline constexpr int kBeginDataset = 2;
inline constexpr int kWriteBlock = 3;
inline constexpr int kEndBatch = 7;
inline constexpr int kGetBatchResult = 9;
inline constexpr std::int32_t kInterfaceVersion = 1;
}  // namespace host_slot

struct KOB_HOST {
  std::int32_t initialised = 0;  // truth value: -1 true, 0 false
  std::array<HostProcedure, host_slot::kCount> slots{};

  // Takes the host's table when its version is 1 and it has at least 12 entries; copies
  // min(count, 19) entries. A refused table writes no slot and only clears `initialised`.
  void install(std::int32_t interfaceVersion, const HostProcedure* procedures,
               std::int32_t procedureCount);

  HostProcedure slot(int number) const { return slots[number - 1]; }
  bool isInitialised() const { return (initialised & 1) != 0; }
};

}  // namespace zarn
