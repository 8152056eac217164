#include "sd_recording.h"

#include <algorithm>
#include <array>
#include <vector>

#include "import/sample_stage.h"
#include "sdfile/sample_kernels.h"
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

std::array<float, zarn_head::kChannels> channelFactors(const ZARN02_HEAD& header) {
  std::array<float, zarn_head::kChannels> factors{};
  for (std::int32_t channel = 1; channel <= zarn_head::kChannels; ++channel) {
    factors[channel - 1] = sampleFactor(header.channelScale(channel));
  }
  return factors;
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
  const auto factors = channelFactors(facts.header);
  const ConvertKernel convert = selectedConvertKernel();
  std::vector<std::uint8_t> raw(kRawBlockBytes);
  std::vector<float> values(kSampleBlockFloats);
  for (std::int64_t first = 0; first < facts.recordCount; first += kBlockRecords) {
    // Fits in 32 bits: at most kBlockRecords.
    const auto records =
        static_cast<std::int32_t>(std::min<std::int64_t>(kBlockRecords, facts.recordCount - first));
    const auto bytes = std::span<std::uint8_t>{raw}.first(static_cast<std::size_t>(records) *
                                                          zarn_head::kRecordBytes);
    if (platform::readInput(input.file(), bytes) != static_cast<std::int64_t>(bytes.size())) {
      throw ToolError(facts.path, "the file could not be read past record " +
                                      std::to_string(first) + " of " +
                                      std::to_string(facts.recordCount));
    }
    convert(raw.data(), records, factors.data(), values.data());
    sink({first, records,
          std::span<const float>{values}.first(static_cast<std::size_t>(records) *
                                               zarn_head::kChannels)});
  }
}

}  // namespace zarn::sdtool
