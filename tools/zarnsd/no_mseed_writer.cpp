// Builds without libmseed: the miniSEED format is offered nowhere.
#include "export.h"
#include "tool_error.h"

namespace zarn::sdtool {

bool hasMseedWriter() {
  return false;
}

void writeMseed(const RecordingFacts& facts, const HeaderReport&, const MseedCodes&, OutputFile&) {
  throw ToolError(facts.path, "this build of zarnsd has no miniSEED writer");
}

}  // namespace zarn::sdtool
