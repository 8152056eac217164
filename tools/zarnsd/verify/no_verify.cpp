// Builds without libmseed: no day files to verify against.
#include "common/tool_error.h"
#include "zarnsd/verify/verify.h"

namespace zarn::sdtool {

int verifyCard(const ArchiveOptions& options) {
  throw ToolError(options.root, "this build of zarnsd has no miniSEED reader");
}

}  // namespace zarn::sdtool
