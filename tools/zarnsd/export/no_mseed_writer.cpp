// Builds without libmseed or libxml2: no miniSEED export.
#include "common/tool_error.h"
#include "zarnsd/export/export.h"

namespace zarn::sdtool {

bool hasMseedWriter() {
  return false;
}

// Without the writer the format is refused before its options matter.
void checkMseedStart(const std::string&) {}

void writeMseed(const RecordingFacts& facts, const HeaderReport&, const MseedCodes&, int,
                OutputFile&) {
  throw ToolError(facts.path, "this build of zarnsd has no miniSEED writer");
}

}  // namespace zarn::sdtool
