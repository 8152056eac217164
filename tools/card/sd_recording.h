// An SD recording opened the way the plug-in opens it (the core's recording reader): its SD
// header, where the records start, how many whole records there are, and the records
// streamed block by block as the floats the host receives, or read as stored at any place.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "card/content_digest.h"
#include "card/open_input.h"
#include "sdfile/recording_reader.h"
#include "sdfile/zarn02_head.h"

namespace zarn::sdtool {

enum class Readability {
  readable,     // the whole header was read
  cannotOpen,   // no such file, or no access
  shortHeader,  // the file ends inside the 1024-byte header
};

// What the plug-in learns about a file before it delivers samples.
struct RecordingFacts {
  std::string path;
  Readability readability = Readability::cannotOpen;
  // How far the plug-in's own reading gets: opened when it would import the file.
  SdOpening opening = SdOpening::notOpened;
  ZARN02_HEAD sdHeader;  // as stored
  std::int64_t fileSize = 0;
  std::int32_t dataOffset = 0;
  std::int32_t recordCount = 0;
  // Bytes after the last whole record that the plug-in never reads (a partial record, or
  // everything past the largest count a 32-bit record count holds).
  std::int64_t ignoredBytes = 0;
};

// Reads the SD header and measures the file; never throws for a bad file, the result says.
// A file the plug-in refuses is measured all the same, so that it can be described.
RecordingFacts inspectRecording(const std::string& path);

// One block of samples: `records` sample times of five interleaved floats, the first being
// record `firstRecord` (counted from 0), and the same records as stored.
struct SampleBlock {
  std::int64_t firstRecord = 0;
  std::int32_t records = 0;
  std::span<const float> values;
  std::span<const std::uint8_t> raw;
};

// The stored 24-bit count of `channel` (0..4) at record `record` of the block.
std::int32_t storedCount(const SampleBlock& block, std::int32_t record, std::int32_t channel);
// The stored counts of `channel` at every record of the block, into `counts` (one a record).
void storedCounts(const SampleBlock& block, std::int32_t channel, std::span<std::int32_t> counts);
// The bits of the floats of `channel` at every record of the block, into `bits` (one a record),
// as words to compare and pack beside the counts.
void valueBits(const SampleBlock& block, std::int32_t channel, std::span<std::int32_t> bits);
using BlockSink = std::function<void(const SampleBlock&)>;

// Streams every whole record of a readable file to `sink` in the plug-in's own blocks and
// order (readRecordBlocks: the short block first), converted by the plug-in's kernels; memory
// stays the same whatever the length. Throws ToolError when the file cannot be read to its
// last whole record.
void streamSamples(const RecordingFacts& facts, const BlockSink& sink);
// The same, taking on the way the content digest of the whole file (the bytes before the
// records, the records as read, those after them) into `digest`, complete when this returns.
void streamSamples(const RecordingFacts& facts, const BlockSink& sink, ContentDigest& digest);

// The stored records of a readable file read at any place, for writers that work on parts of
// a recording at once: each reader has a handle of its own on the file.
class StoredRecordReader {
 public:
  // Throws ToolError when the file cannot be opened.
  explicit StoredRecordReader(const RecordingFacts& facts);
  // Records [first, first + count) as stored, 15 bytes each, into the front of `records`;
  // throws ToolError as streamSamples does when the file no longer holds them all.
  void read(std::int64_t first, std::int32_t count, std::span<std::uint8_t> records);
  // The same records as the floats streamSamples gives, five a record, into the front of
  // `values`; `records` holds the stored bytes meanwhile.
  void readValues(std::int64_t first, std::int32_t count, std::span<std::uint8_t> records,
                  std::span<float> values);

 private:
  const RecordingFacts& facts_;
  OpenInput input_;
  std::array<float, zarn_head::kChannels> factors_;
};

}  // namespace zarn::sdtool
