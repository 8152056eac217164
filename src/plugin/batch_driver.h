// The batch driver: one ImportRequest, file by file, bracketed by BeginBatch and EndBatch.
#pragma once

#include <cstdint>
#include <string_view>

#include "bytes/fixed_text.h"
#include "plugin/import_request.h"
#include "plugin/module_state.h"

namespace zarn {

// A blank directory becomes ".\"; one not ending in a backslash or slash gains a backslash
// when the field has room for it.
void normaliseDirectory(NameField& directory);

// Runs the batch and returns 1 when a host service failed, else 0. A null request, or a
// table lacking a service the batch would call, returns 1 and calls nothing.
std::int32_t runBatch(ModuleState& state, const ImportRequest* request);

}  // namespace zarn
