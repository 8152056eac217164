#include "card/sd_recording.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "card/open_input.h"
#include "common/tool_error.h"
#include "sdfile/record_blocks.h"

namespace zarn::sdtool {
namespace {

std::int64_t bytesAfterRecords(const RecordingFacts& facts) {
  const std::int64_t used =
      std::int64_t{facts.dataOffset} + std::int64_t{facts.recordCount} * zarn_head::kRecordBytes;
  return std::max<std::int64_t>(facts.fileSize - used, 0);
}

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

ToolError cannotOpen(const RecordingFacts& facts) {
  return ToolError(facts.path, "cannot open the file");
}

// What a reader says when the file ends (or a read fails) before record `record`.
ToolError unreadablePast(const RecordingFacts& facts, std::int64_t record) {
  return ToolError(facts.path, "the file could not be read past record " + std::to_string(record) +
                                   " of " + std::to_string(facts.recordCount));
}

// The stored 24-bit count of the three bytes at `raw`. The sample sits in the top 24 bits,
// so the shift is exact and, unlike a division, needs no rounding of negative counts.
std::int32_t countOf(const std::uint8_t* raw) {
  return rawSampleTimes256(raw) >> 8;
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
    if (!measureRecording(input.file(), dataOffset, layout)) {
      facts.readability = Readability::cannotOpen;
    }
  }
  facts.fileSize = layout.fileSize;
  if (facts.readability == Readability::readable) {
    facts.dataOffset = layout.dataOffset;
    facts.recordCount = layout.recordCount;
    facts.ignoredBytes = bytesAfterRecords(facts);
  }
  return facts;
}

std::int32_t storedCount(const SampleBlock& block, std::int32_t record, std::int32_t channel) {
  const std::size_t at = static_cast<std::size_t>(record) * zarn_head::kRecordBytes +
                         static_cast<std::size_t>(channel) * zarn_head::kSampleBytes;
  return countOf(block.raw.data() + at);
}

void storedCounts(const SampleBlock& block, std::int32_t channel, std::span<std::int32_t> counts) {
  const std::uint8_t* raw =
      block.raw.data() + static_cast<std::size_t>(channel) * zarn_head::kSampleBytes;
  const auto records = static_cast<std::size_t>(block.records);
  if (records == 0) {
    return;
  }
  // Every count but the last read as four bytes at once, the fourth (the next sample's)
  // shifted out; the last as its three, so that nothing past the block is read.
  for (std::size_t r = 0; r + 1 < records; ++r, raw += zarn_head::kRecordBytes) {
    const std::uint32_t word = std::uint32_t{raw[0]} | std::uint32_t{raw[1]} << 8 |
                               std::uint32_t{raw[2]} << 16 | std::uint32_t{raw[3]} << 24;
    counts[r] = static_cast<std::int32_t>(word << 8) >> 8;
  }
  counts[records - 1] = countOf(raw);
}

namespace {

// Adds the file's bytes from `from` to `digest`: `count` of them, or to its end when no count
// is given; false when they cannot be read.
bool digestBytes(OpenInput& input, std::int64_t from, std::optional<std::int64_t> count,
                 ContentDigest& digest) {
  if (!platform::seekInput(input.file(), from)) {
    return false;
  }
  constexpr std::int64_t kChunk = std::int64_t{1} << 16;
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(kChunk));
  for (std::int64_t left = count.value_or(kChunk); left > 0;) {
    const std::int64_t wanted = std::min(left, kChunk);
    const std::int64_t read =
        platform::readInput(input.file(), std::span(chunk).first(static_cast<std::size_t>(wanted)));
    if (read < 0 || (count && read < wanted)) {
      return false;
    }
    digest.add(std::span<const std::uint8_t>(chunk).first(static_cast<std::size_t>(read)));
    if (!count && read < wanted) {
      return true;  // the end of the file
    }
    left = count ? left - read : kChunk;
  }
  return true;
}

void streamRecords(const RecordingFacts& facts, const BlockSink& sink, ContentDigest* digest) {
  OpenInput input(facts.path);
  if (!input.file().isOpen()) {
    throw cannotOpen(facts);
  }
  if (digest != nullptr && !digestBytes(input, 0, facts.dataOffset, *digest)) {
    throw ToolError(facts.path, "cannot read the SD header");
  }
  if (!platform::seekInput(input.file(), facts.dataOffset)) {
    throw ToolError(facts.path, "cannot position at the first record");
  }
  struct Receiver {
    const BlockSink& sink;
    ContentDigest* digest;
    std::int64_t nextRecord = 0;
    std::exception_ptr failure;
  } receiver{sink, digest, 0, nullptr};
  // No exception may pass through the core's frames, built without them: a failed sink is
  // kept, ends the reading, and is thrown once the core has returned.
  const auto receive = [](void* target, float* floats, const std::uint8_t* raw,
                          std::int32_t records) {
    Receiver& to = *static_cast<Receiver*>(target);
    const auto count = static_cast<std::size_t>(records);
    const std::span<const std::uint8_t> stored{raw, count * zarn_head::kRecordBytes};
    try {
      if (to.digest != nullptr) {
        to.digest->add(stored);
      }
      to.sink({to.nextRecord, records, std::span<const float>{floats, count * zarn_head::kChannels},
               stored});
    } catch (...) {
      to.failure = std::current_exception();
      return false;
    }
    to.nextRecord += records;
    return true;
  };
  const DeliveryResult result =
      readRecordBlocks(input.file(), facts.recordCount, channelFactors(facts.sdHeader),
                       RawRecords::kept, {receive, &receiver});
  switch (result.outcome) {
    case Delivery::complete:
      break;
    case Delivery::stopped:
      std::rethrow_exception(receiver.failure);
    case Delivery::noMemory:
      throw ToolError(facts.path, "no memory for a block of samples");
    case Delivery::readFailed:
      throw unreadablePast(facts, result.firstUndelivered);
  }
  const std::int64_t recordsEnd =
      facts.dataOffset + std::int64_t{facts.recordCount} * zarn_head::kRecordBytes;
  if (digest != nullptr && !digestBytes(input, recordsEnd, std::nullopt, *digest)) {
    throw ToolError(facts.path, "cannot read the bytes after the last record");
  }
}

}  // namespace

void valueBits(const SampleBlock& block, std::int32_t channel, std::span<std::int32_t> bits) {
  const auto records = static_cast<std::size_t>(block.records);
  for (std::size_t r = 0; r < records; ++r) {
    bits[r] = std::bit_cast<std::int32_t>(
        block.values[r * zarn_head::kChannels + static_cast<std::size_t>(channel)]);
  }
}

void streamSamples(const RecordingFacts& facts, const BlockSink& sink) {
  streamRecords(facts, sink, nullptr);
}

void streamSamples(const RecordingFacts& facts, const BlockSink& sink, ContentDigest& digest) {
  streamRecords(facts, sink, &digest);
}

StoredRecordReader::StoredRecordReader(const RecordingFacts& facts)
    : facts_(facts), input_(facts.path), factors_(channelFactors(facts.sdHeader)) {
  if (!input_.file().isOpen()) {
    throw cannotOpen(facts);
  }
}

void StoredRecordReader::read(std::int64_t first, std::int32_t count,
                              std::span<std::uint8_t> records) {
  const auto bytes = static_cast<std::size_t>(count) * zarn_head::kRecordBytes;
  if (!platform::seekInput(input_.file(),
                           facts_.dataOffset + first * std::int64_t{zarn_head::kRecordBytes})) {
    throw unreadablePast(facts_, first);
  }
  const std::int64_t got = platform::readInput(input_.file(), records.first(bytes));
  if (got != static_cast<std::int64_t>(bytes)) {
    throw unreadablePast(facts_, first + std::max<std::int64_t>(got, 0) / zarn_head::kRecordBytes);
  }
}

void StoredRecordReader::readValues(std::int64_t first, std::int32_t count,
                                    std::span<std::uint8_t> records, std::span<float> values) {
  read(first, count, records);
  // The kernels agree bit for bit, so this is the stream's conversion wherever it runs.
  selectedConvertKernel()(records.data(), count, factors_.data(), values.data());
}

}  // namespace zarn::sdtool
