/*
 * Turns the outcome of one file into its message by asking in order how the opening went, how
 * delivery ended and whether the host took the dataset. The first stage with something to report
 * decides the text, so a read failure is named even when the dataset was refused as well.
 */
#include "import/import_message.h"

#include <algorithm>
#include <optional>

#include "bytes/fixed_text.h"

namespace zarn {
namespace {

Message labelled(std::string_view label, std::optional<std::int32_t> value = std::nullopt) {
  Message message;
  fillLabelledText(message, label, value);
  return message;
}

std::optional<Message> openingMessage(const ImportOutcome& outcome) {
  switch (outcome.opening) {
    case SdOpening::notOpened:
    case SdOpening::shortHeader:
      return labelled("");
    case SdOpening::channelCount:
      return labelled(import_message::kChannelCount, outcome.channelCount);
    case SdOpening::seekFailed:
      return labelled(import_message::kSeekFailed);
    case SdOpening::sizeFailed:
      return labelled(import_message::kSizeFailed);
    case SdOpening::opened:
      break;
  }
  return std::nullopt;
}

}  // namespace

Message importMessage(const ImportOutcome& outcome, const DatasetText& hostReply) {
  // The delivery fields mean something only once the file opened, so the opening has to be ruled
  // out first.
  if (const std::optional<Message> message = openingMessage(outcome)) {
    return *message;
  }
  switch (outcome.delivery.outcome) {
    case Delivery::readFailed:
      return labelled(import_message::kReadFailed, outcome.delivery.firstUndelivered);
    case Delivery::noMemory:
      return labelled(import_message::kNoMemory);
    case Delivery::complete:
    case Delivery::stopped:  // never here: the host's sink always goes on
      break;
  }
  if (!outcome.datasetAccepted) {
    return labelled("");
  }
  Message message;
  // The reply is longer than a message: its first 128 of 512 characters are kept.
  std::copy_n(hostReply.begin(), message.size(), message.begin());
  return message;
}

}  // namespace zarn
