#include "import/import_file.h"

#include <algorithm>
#include <cstring>

#include "bytes/codec.h"
#include "host/host_services.h"
#include "import/header_population.h"
#include "import/sample_stage.h"
#include "platform/file_input.h"

namespace zarn {
namespace {

constexpr std::int8_t kRequiredChannelCount = 5;

std::string_view withoutTrailingBlanks(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

Message blankMessage() {
  Message message;
  message.fill(' ');
  return message;
}

// `label` directly followed by the decimal value when one is given, blank padded.
Message labelledMessage(std::string_view label, const IntText* value) {
  Message message = blankMessage();
  std::copy(label.begin(), label.end(), message.begin());
  if (value != nullptr) {
    const std::string_view digits = trimmedIntText(*value);
    std::copy(digits.begin(), digits.end(), message.begin() + label.size());
  }
  return message;
}

Message labelledMessage(std::string_view label, std::int32_t value) {
  const IntText text = intToText(value);
  return labelledMessage(label, &text);
}

Message deliveryMessage(const DeliveryResult& result, const Message& hostReply) {
  switch (result.outcome) {
    case Delivery::readFailed:
      return labelledMessage(import_message::kReadFailed, result.firstUndelivered);
    case Delivery::noMemory:
      return labelledMessage(import_message::kNoMemory, nullptr);
    case Delivery::complete:
      break;
  }
  return hostReply;
}

// Steps after the file is open; the caller closes it and releases the buffers.
Message importOpenFile(const ImportContext& context, platform::InputFile& file,
                       SampleBuffers& buffers) {
  ZARN02_HEAD& sd = context.sdHeader;
  if (platform::readInput(file, sd.bytes) != zarn_head::kSize) {
    return blankMessage();
  }
  if (sd.channelCount() != kRequiredChannelCount) {
    return labelledMessage(import_message::kChannelCount, sd.channelCount());
  }
  sd.correctInstrumentNumber();
  const std::int32_t dataOffset = dataOffsetFor(sd.instrumentNumber());
  // The header read left the file at byte 1024; only the shifted layout needs a move.
  if (dataOffset != zarn_head::kDataOffset && !platform::seekInput(file, dataOffset)) {
    return labelledMessage(import_message::kSeekFailed, nullptr);
  }
  const std::int32_t sdStartTime = populateHeader(sd, context.header);
  std::int64_t fileSize = 0;
  if (!platform::sizeOfInput(file, fileSize)) {
    return labelledMessage(import_message::kSizeFailed, nullptr);
  }
  const std::int32_t sampleCount = recordCountFor(fileSize, dataOffset);
  completeHeader(context.header, sdStartTime, sampleCount);

  Message message = blankMessage();
  context.datasetText.fill(' ');
  if (callBeginDataset(context.host, context.header.data(), context.datasetText.data()) == 0) {
    std::memcpy(message.data(), context.datasetText.data(), message.size());
  } else {
    context.abortRequested = -1;
  }
  const DeliveryResult delivery =
      deliverSamples({context.host, sd, context.abortRequested}, file, sampleCount, buffers);
  return deliveryMessage(delivery, message);
}

}  // namespace

Message importFile(const ImportContext& context, std::string_view path) {
  platform::InputFile file;
  if (!platform::openInput(withoutTrailingBlanks(path), file)) {
    return blankMessage();
  }
  SampleBuffers buffers;
  const Message message = importOpenFile(context, file, buffers);
  platform::closeInput(file);
  releaseSampleBuffers(buffers);
  return message;
}

}  // namespace zarn
