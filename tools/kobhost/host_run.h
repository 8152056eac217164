// One run of the host: load the plug-in, install the services, import the batch, check and
// write what arrived.
#pragma once

#include "host_options.h"

namespace zarn::kobhost {

// Exit codes of the program.
inline constexpr int kExitBatchFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFpTrap = 3;
inline constexpr int kExitInterfaceFault = 4;

int runHost(const HostOptions& options);

}  // namespace zarn::kobhost
