/*
 * Copies the host's procedure table, marking it initialised only once the slots are filled.
 */
#include "host/kob_host.h"

namespace zarn {

void KOB_HOST::install(std::int32_t interfaceVersion, const HostProcedure* procedures,
                       std::int32_t procedureCount) {
  initialised = 0;
  if (interfaceVersion != host_slot::kInterfaceVersion || procedures == nullptr) {
    return;
  }
  const std::int32_t taken =
      procedureCount < host_slot::kCount ? procedureCount : host_slot::kCount;
  // Given 12 to 18 entries, the slots beyond them keep their earlier contents.
  if (taken < host_slot::kMinimumCount) {
    return;
  }
  for (std::int32_t k = 0; k < taken; ++k) {
    slots[k] = procedures[k];
  }
  initialised = -1;
}

}  // namespace zarn
