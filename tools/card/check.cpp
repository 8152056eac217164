/*
 * Puts into one line whether a recording would import and, if not, why. judgeRecording works
 * through the facts from the outside in: whether the file could be read, whether its header was
 * accepted, then how much data it holds. For a refused header it quotes the text of importMessage,
 * and for a file that did not open it looks at the path again to find the cause.
 */
#include "card/check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
  // The trailing blanks go because judgeRecording closes a parenthesis right behind the text.
  return std::string{withoutTrailingBlanks({message.data(), message.size()})};
}

// Why the plug-in's open failed, in the user's terms.
std::string cannotOpenReason(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    // ENOTDIR arises when a part of the path before the last is a file, as in F1.sd/x.
    if (errno == ENOENT || errno == ENOTDIR) {
      return "no such file";
    }
    return errno == EACCES ? "permission denied" : std::strerror(errno);
  }
  if (S_ISDIR(status.st_mode)) {
    return "a folder, not a recording";
  }
  if (!S_ISREG(status.st_mode)) {
    return "not a regular file (a device, FIFO or socket)";
  }
  if (access(path.c_str(), R_OK) != 0) {
    return "permission denied";
  }
  // Reached when nothing checked above explains the failure, for example when the file has changed
  // since the open was tried.
  return "the file cannot be opened";
}

}  // namespace

Verdict judgeRecording(const RecordingFacts& facts) {
  switch (facts.readability) {
    case Readability::cannotOpen:
      return {false, "unreadable: " + cannotOpenReason(facts.path)};
    case Readability::shortHeader:
      return {false, "unreadable: " + std::to_string(facts.fileSize) +
                         " bytes, shorter than the 1024-byte header"};
    case Readability::readable:
      break;
  }
  // Tested ahead of the other refusals so that the line can state the offending count.
  if (facts.opening == SdOpening::channelCount) {
    return {false, "refused for its channel count " +
                       std::to_string(facts.sdHeader.channelCount()) + " (" +
                       refusalMessage(facts) + ")"};
  }
  if (facts.opening != SdOpening::opened) {
    return {false, "would not import (" + refusalMessage(facts) + ")"};
  }
  std::string text = "imported with " + std::to_string(facts.recordCount) +
                     (facts.recordCount == 1 ? " record" : " records");
  // One record and three spare bytes give "imported with 1 record, 3 trailing bytes ignored".
  if (facts.ignoredBytes > 0) {
    text += ", " + std::to_string(facts.ignoredBytes) +
            (facts.ignoredBytes == 1 ? " trailing byte ignored" : " trailing bytes ignored");
  }
  return {true, text};
}

}  // namespace zarn::sdtool
