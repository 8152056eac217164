// The host's side of a batch: the service table handed to KOB_Init, the progress callback,
// what they are scripted to answer, and everything they received.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fp_state.h"
#include "host/kob_host.h"
#include "host_output.h"
#include "plugin/import_request.h"

namespace zarn::kobhost {

inline constexpr std::size_t kHeaderBytes = 2048;
inline constexpr std::size_t kReplyBytes = 512;

struct HostScript {
  bool writeReply = false;
  std::string reply;             // written into BeginDataset's reply text, cut to 512 bytes
  std::int32_t failDataset = 0;  // BeginDataset answers 1 for this dataset (1-based); 0: none
  std::int32_t failBlock = 0;    // WriteBlock answers 1 for this block of the batch (1-based)
  std::int32_t stopAt = 0;       // the callback answers stopAnswer at this file index; 0: never
  std::int32_t stopAnswer = 1;   // any answer but 0 asks the plug-in to stop
  std::int32_t batchResult = 0;  // what GetBatchResult answers
  bool echoProgress = true;      // print each progress message
};

struct HostSession {
  HostScript script;
  FpControl expectedFp;  // the state the host runs its own code under

  std::vector<std::string> calls;      // one line a call, in order
  std::vector<std::string> names;      // of the request, to name each file beside its message
  ReceivedFolder* received = nullptr;  // where headers and floats go as they arrive (-o)
  std::int32_t datasetCount = 0;
  std::int32_t datasetsAccepted = 0;  // BeginDataset answered 0
  std::int32_t blockCount = 0;
  std::int64_t samplesDelivered = 0;

  // What the plug-in did wrong as seen from the host: a foreign floating-point state inside
  // host code, a drifting stack, bad arguments, a call of a slot it must not call.
  std::vector<std::string> faults;

  // Stack position of the first argument of the first WriteBlock and callback calls; every
  // later call from the same loop must arrive at the same place.
  std::uintptr_t writeBlockStack = 0;
  std::uintptr_t callbackStack = 0;
};

// The one session the cdecl services record into.
HostSession& session();

// The service table: services at slots 1, 2, 3, 7 and 9, and for the rest of `count` entries
// a stand-in that records a fault when called.
std::vector<HostProcedure> serviceTable(std::int32_t count);

// The ProgressCallback to put in the request, with &session() as its userData.
std::int32_t KOB_CDECL progressCallback(std::int32_t index, const char* message, void* userData);

// Records a fault when the floating-point control state is not the host's own; `where` names
// the place for the message.
void checkHostFp(const char* where);

}  // namespace zarn::kobhost
