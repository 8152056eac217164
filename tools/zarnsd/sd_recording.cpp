/*
 * Describes a recording and streams its samples. inspectRecording gathers a file's header, layout
 * and readability into a RecordingFacts, turning each opening result into a value instead of
 * throwing. streamSamples takes those facts, opens the file again by its path, seeks to the
 * recorded data offset and hands the sink one converted block after another, so inspection has to
 * come first and the file must not shrink in between. storedCount and storedCounts work on such a
 * block's raw bytes and give back the integers as they were stored.
 */
#include "sd_recording.h"

#include <algorithm>
#include <array>
#include <vector>

#include "import/sample_stage.h"
#include "sdfile/sample_kernels.h"
#include "tool_error.h"

namespace zarn::sdtool {
namespace {

// Closes the file whatever way the caller leaves.
class OpenInput {
 public:
  OpenInput() = default;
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

// The record count is widened before the multiplication so a long recording cannot overflow 32
// bits. A file that ends before its last record would give a negative rest, which becomes 0.
std::int64_t bytesAfterRecords(const RecordingFacts& facts) {
  const std::int64_t used =
      std::int64_t{facts.dataOffset} + std::int64_t{facts.recordCount} * zarn_head::kRecordBytes;
  return std::max<std::int64_t>(facts.fileSize - used, 0);
}

// The header numbers its channels from 1 and the array from 0, hence the shift by one.
std::array<float, zarn_head::kChannels> channelFactors(const ZARN02_HEAD& sdHeader) {
  std::array<float, zarn_head::kChannels> factors{};
  for (std::int32_t channel = 1; channel <= zarn_head::kChannels; ++channel) {
    factors[channel - 1] = sampleFactor(sdHeader.channelScale(channel));
  }
  return factors;
}

// A refused channel count or a failed seek still counts as readable: the header was read, so the
// recording can be described even though its opening did not succeed.
Readability readabilityOf(SdOpening opening) {
  switch (opening) {
    case SdOpening::notOpened:
    case SdOpening::sizeFailed:
      return Readability::cannotOpen;
    case SdOpening::shortHeader:
      return Readability::shortHeader;
    case SdOpening::opened:
    case SdOpening::channelCount:
    case SdOpening::seekFailed:
      break;
  }
  return Readability::readable;
}

}  // namespace

RecordingFacts inspectRecording(const std::string& path) {
  RecordingFacts facts;
  facts.path = path;
  OpenInput input;
  SdLayout layout;
  facts.opening = openRecording(path, input.file(), facts.sdHeader, layout);
  facts.readability = readabilityOf(facts.opening);
  if (facts.opening != SdOpening::opened && input.file().isOpen()) {
    // Refused or cut short: measured for the description only.
    const std::int32_t dataOffset =
        facts.readability == Readability::readable ? dataOffsetFor(facts.sdHeader) : 0;
    // A short header gives no data offset to rely on, so 0 is passed and the file size is what
    // remains of use.
    if (!measureRecording(input.file(), dataOffset, layout)) {
      facts.readability = Readability::cannotOpen;
    }
  }
  facts.fileSize = layout.fileSize;
  // For other files the offset and the counts keep their defaults. bytesAfterRecords reads the
  // three fields set before it, so it comes last.
  if (facts.readability == Readability::readable) {
    facts.dataOffset = layout.dataOffset;
    facts.recordCount = layout.recordCount;
    facts.ignoredBytes = bytesAfterRecords(facts);
  }
  return facts;
}

// Both indices start at 0, and the record is counted within the block, not within the file. A
// stored count of -5 arrives as -1280 and comes back as -5.
std::int32_t storedCount(const SampleBlock& block, std::int32_t record, std::int32_t channel) {
  const std::size_t at = static_cast<std::size_t>(record) * zarn_head::kRecordBytes +
                         static_cast<std::size_t>(channel) * zarn_head::kSampleBytes;
  // The sample sits in the top 24 bits: the division by 256 is exact.
  return rawSampleTimes256(block.raw.data() + at) / 256;
}

// Walks one channel down the block: the pointer starts at that channel's sample in the first
// record and advances by a whole record each time. The caller's span must hold at least
// block.records values.
void storedCounts(const SampleBlock& block, std::int32_t channel, std::span<std::int32_t> counts) {
  const std::uint8_t* raw =
      block.raw.data() + static_cast<std::size_t>(channel) * zarn_head::kSampleBytes;
  for (std::int32_t& count : counts.first(static_cast<std::size_t>(block.records))) {
    count = rawSampleTimes256(raw) / 256;
    raw += zarn_head::kRecordBytes;
  }
}

void streamSamples(const RecordingFacts& facts, const BlockSink& sink) {
  OpenInput input(facts.path);
  if (!input.file().isOpen()) {
    throw ToolError(facts.path, "cannot open the file");
  }
  if (!platform::seekInput(input.file(), facts.dataOffset)) {
    throw ToolError(facts.path, "cannot position at the first record");
  }
  const auto factors = channelFactors(facts.sdHeader);
  const ConvertKernel convert = selectedConvertKernel();
  std::vector<std::uint8_t> raw(kRawBlockBytes);
  std::vector<float> values(kSampleBlockFloats);
  // With blocks of 1000 records, 2500 records would go out as 1000, 1000 and 500. No records means
  // no call of the sink.
  for (std::int64_t first = 0; first < facts.recordCount; first += kBlockRecords) {
    // Fits in 32 bits: at most kBlockRecords.
    const auto records =
        static_cast<std::int32_t>(std::min<std::int64_t>(kBlockRecords, facts.recordCount - first));
    const auto bytes = std::span<std::uint8_t>{raw}.first(static_cast<std::size_t>(records) *
                                                          zarn_head::kRecordBytes);
    // Fewer bytes than asked for is an error too, since the record count promised them. The sink
    // has by then already received the earlier blocks.
    if (platform::readInput(input.file(), bytes) != static_cast<std::int64_t>(bytes.size())) {
      throw ToolError(facts.path, "the file could not be read past record " +
                                      std::to_string(first) + " of " +
                                      std::to_string(facts.recordCount));
    }
    convert(raw.data(), records, factors.data(), values.data());
    // Both spans look into buffers that the next round overwrites, so a sink that keeps samples
    // must copy them.
    sink({first, records,
          std::span<const float>{values}.first(static_cast<std::size_t>(records) *
                                               zarn_head::kChannels),
          bytes});
  }
}

}  // namespace zarn::sdtool
