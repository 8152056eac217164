#include "check.h"

namespace zarn::sdtool {

Verdict judgeRecording(const RecordingFacts& facts) {
  switch (facts.readability) {
    case Readability::cannotOpen:
      return {false, "unreadable: the file cannot be opened"};
    case Readability::shortHeader:
      return {false, "unreadable: " + std::to_string(facts.fileSize) +
                         " bytes, shorter than the 1024-byte header"};
    case Readability::readable:
      break;
  }
  if (!hasImportableChannelCount(facts.header)) {
    const std::string count = std::to_string(facts.header.channelCount());
    return {false, "refused for its channel count " + count + " (***ChanNum:" + count + ")"};
  }
  std::string text = "imported with " + std::to_string(facts.recordCount) +
                     (facts.recordCount == 1 ? " record" : " records");
  if (facts.ignoredBytes > 0) {
    text += ", " + std::to_string(facts.ignoredBytes) + " trailing bytes ignored";
  }
  return {true, text};
}

}  // namespace zarn::sdtool
