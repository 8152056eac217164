// The records of an SD file block by block, as the floats a host receives: the short block of
// (count mod 2000) records first, then blocks of 2000, each brought by one read and converted
// by the processor's fastest kernel. The plug-in hands each block to WriteBlock, zarnsd to its
// writers; both thus see the same blocks in the same order.
#pragma once

#include <array>
#include <cstdint>

#include "platform/file_input.h"
#include "sdfile/sample_kernels.h"
#include "sdfile/zarn02_head.h"

namespace zarn {

inline constexpr std::int32_t kBlockRecords = 2000;
inline constexpr std::int32_t kRawBlockBytes = kBlockRecords * zarn_head::kRecordBytes;
inline constexpr std::int32_t kSampleBlockFloats = kBlockRecords * zarn_head::kChannels;

// One buffer a file serves both stages: a block's raw records are read into the tail of its
// float block and converted in place, front to back, so the working set is one 40 KB block.
// The float of record k ends at byte 20(k+1); its raw record starts at kRawOffset + 15k, so
// the floats written never reach a raw byte still to be read, whichever group of records a
// kernel loads at a time (the in-place rule at ConvertKernel).
namespace block_layout {
inline constexpr std::int32_t kAlignment = 64;
inline constexpr std::int32_t kFloatBytes = kSampleBlockFloats * 4;
inline constexpr std::int32_t kRawOffset = 10240;
inline constexpr std::int32_t kBytes = kRawOffset + kRawBlockBytes;
// What is obtained: room to align the start of the block.
inline constexpr std::int32_t kObtainedBytes = kBytes + kAlignment - 1;

static_assert(kRawOffset % kAlignment == 0, "raw records start on a cache line");
static_assert(kRawOffset >= 5 * kBlockRecords + 15 * kMaxGroupRecords,
              "in place: no kernel step stores into raw bytes it has still to load");
static_assert(kBytes >= kFloatBytes, "the raw block ends at or after the float block");

// For a reader that needs the records as stored too: the raw block after the float block.
inline constexpr std::int32_t kKeptRawOffset = kFloatBytes;
inline constexpr std::int32_t kKeptBytes = kKeptRawOffset + kRawBlockBytes;
inline constexpr std::int32_t kKeptObtainedBytes = kKeptBytes + kAlignment - 1;
static_assert(kKeptRawOffset % kAlignment == 0, "raw records start on a cache line");
}  // namespace block_layout

// What becomes of the raw records of a block.
enum class RawRecords {
  overwritten,  // converted in place (the plug-in's way): the sink gets the floats only
  kept,         // converted beside them: the sink gets the records as stored as well
};

// Receives each block, in file order: `records` sample times of five floats, channel the
// fast index, and, when kept, the same records as stored (else null). Both stay valid
// until it returns. It returns false to end the reading there (a reader whose output is
// gone); the plug-in's sink always goes on.
struct BlockSink {
  bool (*receive)(void* receiver, float* floats, const std::uint8_t* raw, std::int32_t records);
  void* receiver;
};

enum class Delivery {
  complete,    // every record went to the sink
  readFailed,  // the file ended early or a read failed; firstUndelivered says where
  noMemory,    // the block buffer could not be obtained; nothing went to the sink
  stopped,     // the sink ended the reading; firstUndelivered says where
};

struct DeliveryResult {
  Delivery outcome = Delivery::complete;
  // Index from 0 of the first record that could not be read; every record before it went
  // to the sink, so it is also the number of records delivered.
  std::int32_t firstUndelivered = 0;
};

// The five channel factors of a recording, channel 1 first: what the kernels multiply by.
std::array<float, zarn_head::kChannels> channelFactors(const ZARN02_HEAD& sdHeader);

// The block buffer of one file's reading, its one owner: obtained when the reading starts,
// released when the holder goes. The plug-in holds it past the file's close, so the buffer
// is released after the file is closed.
class BlockBuffer {
 public:
  BlockBuffer() = default;
  ~BlockBuffer();
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;

  // Obtains the buffer laid out for `raw` (once; again only for the other layout); false
  // when it cannot be obtained.
  bool obtain(RawRecords raw);
  std::uint8_t* raw() const;
  float* floats() const { return reinterpret_cast<float*>(block_); }
  // The records as stored once converted: only when they were converted beside them.
  const std::uint8_t* rawAfterConversion() const { return kept_ ? raw() : nullptr; }

 private:
  void release();

  bool kept_ = false;
  void* obtained_ = nullptr;
  std::uint8_t* block_ = nullptr;
};

// Reads `recordCount` records from the file's current position and hands them to `sink`
// block by block. A read that fails or comes back short (the file shrank) ends the reading,
// after the whole records that did arrive have gone to the sink. `buffer` is obtained on
// entry (also for no records).
DeliveryResult readRecordBlocks(platform::InputFile& file, std::int32_t recordCount,
                                const std::array<float, zarn_head::kChannels>& factors,
                                RawRecords raw, const BlockSink& sink, BlockBuffer& buffer);

// The same with a buffer of its own, released before returning.
DeliveryResult readRecordBlocks(platform::InputFile& file, std::int32_t recordCount,
                                const std::array<float, zarn_head::kChannels>& factors,
                                RawRecords raw, const BlockSink& sink);

}  // namespace zarn
