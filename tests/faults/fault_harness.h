// Shared by the fault tests: every test starts from the module state as at load with the
// recording host installed and the counting file layer reset, and ends by proving that no
// file was left open and no sample buffer held, whatever path the import took.
#pragma once

#include "counted_import_test.h"

namespace zarn::testing {

using FaultTest = CountedImportTest;

}  // namespace zarn::testing
