// ImportRequest and ProgressCallback: the host's description of one batch. The host owns
// the request; the plug-in only reads it.
//
//   offset  width  field       (32-bit layout)
//   0       4      -           not read
//   4       4      directory   NUL-terminated text, or null
//   8       4      fileCount   entries in fileNames
//   12      4      fileNames   array of pointers to NUL-terminated names (entries may be null)
//   16      12     -           not read
//   28      4      callback    ProgressCallback, or null
//   32      4      userData    handed back unchanged to the callback
//   36      4      resultOut   receives GetBatchResult, or null
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/calling_convention.h"

namespace zarn {

// index: 1-based position of the name in fileNames; message: NUL-terminated.
// Returns 0 to go on, anything else to stop the batch.
using ProgressCallback = std::int32_t(KOB_CDECL*)(std::int32_t index, const char* message,
                                                  void* userData);

struct ImportRequest {
  std::int32_t reserved0;
  const char* directory;
  std::int32_t fileCount;
  const char* const* fileNames;
  std::uint8_t reserved16[12];
  ProgressCallback callback;
  void* userData;
  std::int32_t* resultOut;
};

#if defined(__i386__)
static_assert(offsetof(ImportRequest, directory) == 4);
static_assert(offsetof(ImportRequest, fileCount) == 8);
static_assert(offsetof(ImportRequest, fileNames) == 12);
static_assert(offsetof(ImportRequest, callback) == 28);
static_assert(offsetof(ImportRequest, userData) == 32);
static_assert(offsetof(ImportRequest, resultOut) == 36);
static_assert(sizeof(ImportRequest) == 40);
#endif

}  // namespace zarn
