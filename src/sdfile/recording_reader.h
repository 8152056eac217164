// Reading an SD recording as the plug-in does, without a host: the SD header, the check the
// plug-in makes of it, and where the records lie. The file sees exactly these calls, in this
// order: the open, one read of the 1024-byte SD header, a move to byte 1025 only for the
// shifted layout, the size. The records themselves follow block by block
// (record_blocks.h reads and converts them).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/file_input.h"
#include "sdfile/zarn02_head.h"

namespace zarn {

// Where the records of a recording lie.
struct SdLayout {
  std::int64_t fileSize = 0;
  std::int32_t dataOffset = 0;   // 1024, or 1025 for the shifted layout
  std::int32_t recordCount = 0;  // whole 15-byte records from dataOffset to the end
};

// How far openRecording got.
enum class SdOpening {
  opened,        // SD header accepted, the file at its first record, the layout measured
  notOpened,     // no such file, not a regular file, or no access
  shortHeader,   // the file ends inside the 1024-byte SD header
  channelCount,  // refused: the SD header's channel count is not the one accepted
  seekFailed,    // the first record of the shifted layout could not be reached
  sizeFailed,    // the file could not be measured
};

// The channel count the plug-in accepts.
inline constexpr std::int8_t kImportableChannelCount = 5;

bool hasImportableChannelCount(const ZARN02_HEAD& sdHeader);

// Opens `path` (used as given) and reads it up to its first record: the SD header into
// `sdHeader`, its check, then `layout`. Stops at the first step that fails, leaving the
// later fields as they were. Whenever the open succeeded the file stays open for the caller
// to read on and close.
SdOpening openRecording(std::string_view path, platform::InputFile& file, ZARN02_HEAD& sdHeader,
                        SdLayout& layout);

// Measures an open file whose SD header says the records start at `dataOffset`.
bool measureRecording(platform::InputFile& file, std::int32_t dataOffset, SdLayout& layout);

}  // namespace zarn
