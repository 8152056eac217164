#include "sd_recording.h"

#include <algorithm>
#include <string>

#include "sdfile/record_blocks.h"
#include "tool_error.h"

namespace zarn::sdtool {
namespace {

constexpr std::int8_t kImportableChannelCount = 5;

// Closes the file whatever way the caller leaves.
class OpenInput {
 public:
  explicit OpenInput(const std::string& path) { platform::openInput(path, file_); }
  ~OpenInput() {
    if (file_.isOpen()) {
      platform::closeInput(file_);
    }
  }
  OpenInput(const OpenInput&) = delete;
  OpenInput& operator=(const OpenInput&) = delete;
  platform::InputFile& file() { return file_; }

 private:
  platform::InputFile file_;
};

std::int64_t bytesAfterRecords(const RecordingFacts& facts) {
  const std::int64_t used =
      std::int64_t{facts.dataOffset} + std::int64_t{facts.recordCount} * zarn_head::kRecordBytes;
  return std::max<std::int64_t>(facts.fileSize - used, 0);
}

}  // namespace

bool hasImportableChannelCount(const ZARN02_HEAD& header) {
  return header.channelCount() == kImportableChannelCount;
}

RecordingFacts inspectRecording(const std::string& path) {
  RecordingFacts facts;
  facts.path = path;
  OpenInput input(path);
  if (!input.file().isOpen() || !platform::sizeOfInput(input.file(), facts.fileSize)) {
    facts.readability = Readability::cannotOpen;
    return facts;
  }
  if (platform::readInput(input.file(), facts.header.bytes) != zarn_head::kSize) {
    facts.readability = Readability::shortHeader;
    return facts;
  }
  facts.readability = Readability::readable;
  facts.dataOffset = dataOffsetFor(facts.header.instrumentNumber());
  facts.recordCount = recordCountFor(facts.fileSize, facts.dataOffset);
  facts.ignoredBytes = bytesAfterRecords(facts);
  return facts;
}

void streamSamples(const RecordingFacts& facts, const BlockSink& sink) {
  OpenInput input(facts.path);
  if (!input.file().isOpen()) {
    throw ToolError(facts.path, "cannot open the file");
  }
  if (!platform::seekInput(input.file(), facts.dataOffset)) {
    throw ToolError(facts.path, "cannot position at the first record");
  }
  struct Receiver {
    const BlockSink& sink;
    std::int64_t nextRecord = 0;
  } receiver{sink};
  const auto receive = [](void* target, float* floats, std::int32_t records) {
    Receiver& to = *static_cast<Receiver*>(target);
    to.sink(
        {to.nextRecord, records,
         std::span<const float>{floats, static_cast<std::size_t>(records) * zarn_head::kChannels}});
    to.nextRecord += records;
  };
  const BlockReadingResult result = readRecordBlocks(
      input.file(), facts.recordCount, channelFactors(facts.header), {receive, &receiver});
  switch (result.outcome) {
    case BlockReading::complete:
      return;
    case BlockReading::noMemory:
      throw ToolError(facts.path, "no memory for a block of samples");
    case BlockReading::readFailed:
      throw ToolError(facts.path, "the file could not be read past record " +
                                      std::to_string(result.recordsDelivered) + " of " +
                                      std::to_string(facts.recordCount));
  }
}

}  // namespace zarn::sdtool
