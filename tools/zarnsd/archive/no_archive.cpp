// Builds without libmseed or libxml2: no archive.
#include "common/tool_error.h"
#include "zarnsd/archive/archive.h"

namespace zarn::sdtool {

int archiveRecordings(const ArchiveOptions& options) {
  throw ToolError(options.root, "this build of zarnsd has no miniSEED writer");
}

}  // namespace zarn::sdtool
