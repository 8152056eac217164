// The five entry points the host calls. On 32-bit Windows they are stdcall and exported
// under their plain and decorated names; natively they are ordinary C functions, so the
// same code is tested. Their names and stack sizes: plugin/entry_points.h.
#pragma once

#include <cstdint>

#include "host/calling_convention.h"
#include "host/kob_host.h"
#include "plugin/import_request.h"
#include "plugin/plugin_info.h"

extern "C" {

// Fills all 32 bytes of the record; always 0.
std::int32_t KOB_STDCALL KOB_GetInfo(zarn::PluginInfo* info);

// Imports one batch; 1 when a host service failed (or the batch could not start), else 0.
std::int32_t KOB_STDCALL KOB_Import(const zarn::ImportRequest* request);

// Installs the host's services; 0 accepted, 1 refused.
std::int32_t KOB_STDCALL KOB_Init(std::int32_t interfaceVersion,
                                  const zarn::HostProcedure* procedures,
                                  std::int32_t procedureCount);

// Always 0; looks at none of its arguments.
std::int32_t KOB_STDCALL KOB_Probe(void* first, void* second, std::int32_t third, void* fourth,
                                   void* fifth);

// Forgets the progress callback; everything else stays. Returns 0 for hosts that read a
// result, though the host interface declares none.
std::int32_t KOB_STDCALL KOB_Shutdown();
}
