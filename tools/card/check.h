// `zarnsd check`: what the plug-in would do with a file, in one line.
#pragma once

#include <string>

#include "card/sd_recording.h"

namespace zarn::sdtool {

struct Verdict {
  bool imports = false;
  std::string text;  // e.g. "imported with 100 records"
};

Verdict judgeRecording(const RecordingFacts& facts);

}  // namespace zarn::sdtool
