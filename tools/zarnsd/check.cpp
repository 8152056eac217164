/*
 * Turns what was found out about one recording into a verdict: whether it would import, and one
 * line of text saying why not or how much. Readability is settled first, then the opening result,
 * and only an opened recording is described by its records. Refusals quote the plug-in's own
 * message.
 */
#include "check.h"

#include "bytes/fixed_text.h"
#include "import/import_message.h"

namespace zarn::sdtool {
namespace {

// The progress message the plug-in gives a file it does not import.
std::string refusalMessage(const RecordingFacts& facts) {
  ImportOutcome outcome;
  outcome.opening = facts.opening;
  outcome.channelCount = facts.sdHeader.channelCount();
  const Message message = importMessage(outcome, DatasetText{});
  return std::string{withoutTrailingBlanks({message.data(), message.size()})};
}

}  // namespace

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
  if (facts.opening == SdOpening::channelCount) {
    return {false, "refused for its channel count " +
                       std::to_string(facts.sdHeader.channelCount()) + " (" +
                       refusalMessage(facts) + ")"};
  }
  // A refused channel count also differs from opened, so it has to be tested above or the text
  // would not give the number.
  if (facts.opening != SdOpening::opened) {
    return {false, "would not import (" + refusalMessage(facts) + ")"};
  }
  // 3 records and 7 ignored bytes give "imported with 3 records, 7 trailing bytes ignored".
  std::string text = "imported with " + std::to_string(facts.recordCount) +
                     (facts.recordCount == 1 ? " record" : " records");
  if (facts.ignoredBytes > 0) {
    text += ", " + std::to_string(facts.ignoredBytes) + " trailing bytes ignored";
  }
  return {true, text};
}

}  // namespace zarn::sdtool
