// The plug-in's module state: zero at load, overwritten by each batch, never freed.
//
// Two more pieces of state live with the code that owns them, each behind its own interface,
// because the layers below the plug-in may not reach up to this record:
// - platform/fp_environment.cpp: the host's floating-point state saved on entry to an export
//   and the depth of nested exports, held only for the length of an export call;
// - sdfile/sample_kernels.cpp: the conversion kernel chosen once by CPU detection, on first
//   use, and constant from then on.
#pragma once

#include <array>
#include <cstdint>

#include "host/kob_host.h"
#include "import/import_file.h"
#include "plugin/import_request.h"
#include "sdfile/zarn02_head.h"
#include "tsheader/time_series_header.h"

namespace zarn {

inline constexpr std::int32_t kNameFieldLength = 512;
inline constexpr std::int32_t kCallbackTextLength = 512;

using NameField = std::array<char, kNameFieldLength>;  // blank padded, no terminator

struct ModuleState {
  KOB_HOST hostTable;

  ProgressCallback progressCallback = nullptr;
  void* callbackUserData = nullptr;
  std::int32_t haveCallback = 0;    // truth value
  std::int32_t abortRequested = 0;  // truth value

  NameField sourceDirectory{};
  NameField currentFileName{};
  Message lastMessage{};
  std::array<char, kCallbackTextLength> callbackText{};

  ZARN02_HEAD sdHeader;
  TimeSeriesHeader timeSeriesHeader{};
  DatasetText datasetText{};
};

// The one instance, shared by the entry points.
extern ModuleState moduleState;

}  // namespace zarn
