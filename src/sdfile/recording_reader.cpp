/*
 * Takes an SD file from its path to its first record in steps that each return their own outcome,
 * so a caller can tell which one failed.
 */
#include "sdfile/recording_reader.h"

namespace zarn {

bool hasImportableChannelCount(const ZARN02_HEAD& sdHeader) {
  return sdHeader.channelCount() == kImportableChannelCount;
}

bool measureRecording(platform::InputFile& file, std::int32_t dataOffset, SdLayout& layout) {
  std::int64_t fileSize = 0;
  if (!platform::sizeOfInput(file, fileSize)) {
    return false;
  }
  // Assigned only once the size is known, so a failure leaves the caller's layout untouched. With
  // 1054 bytes and offset 1025, 29 bytes remain: one whole record.
  layout = {fileSize, dataOffset, recordCountFor(fileSize, dataOffset)};
  return true;
}

SdOpening openRecording(std::string_view path, platform::InputFile& file, ZARN02_HEAD& sdHeader,
                        SdLayout& layout) {
  if (!platform::openInput(path, file)) {
    return SdOpening::notOpened;
  }
  // A failed read also ends as shortHeader, since only the full count passes.
  if (platform::readInput(file, sdHeader.bytes) != zarn_head::kSize) {
    return SdOpening::shortHeader;
  }
  if (!hasImportableChannelCount(sdHeader)) {
    return SdOpening::channelCount;
  }
  const std::int32_t dataOffset = dataOffsetFor(sdHeader);
  // The header read left the file at byte 1024; only the shifted layout needs a move.
  if (dataOffset != zarn_head::kDataOffset && !platform::seekInput(file, dataOffset)) {
    return SdOpening::seekFailed;
  }
  if (!measureRecording(file, dataOffset, layout)) {
    return SdOpening::sizeFailed;
  }
  return SdOpening::opened;
}

}  // namespace zarn
