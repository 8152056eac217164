// The batch driver: one ImportRequest, file by file, bracketed by BeginBatch and EndBatch.
#pragma once

#include <cstdint>
#include <string_view>

#include "plugin/import_request.h"
#include "plugin/module_state.h"

namespace zarn {

// Fills the field with blanks and copies the text up to its NUL or the field's end; reads
// no byte past either. A null text gives a blank field.
void copyHostText(const char* text, NameField& field);

// A blank directory becomes ".\"; one not ending in a backslash or slash gains a backslash
// when the field has room for it.
void normaliseDirectory(NameField& directory);

// The callback's copy of a message: up to its last non-blank, one NUL, blanks to the end.
void fillCallbackText(const Message& message, std::array<char, kCallbackTextLength>& text);

// Runs the batch and returns 1 when a host service failed, else 0. A null request, or a
// table lacking a service the batch would call, returns 1 and calls nothing.
std::int32_t runBatch(ModuleState& state, const ImportRequest* request);

}  // namespace zarn
