// What became of one file of a batch, and the one rule that turns it into the file's message.
#pragma once

#include <array>
#include <cstdint>

#include "import/sample_stage.h"
#include "sdfile/recording_reader.h"

namespace zarn {

inline constexpr std::int32_t kMessageLength = 128;
inline constexpr std::int32_t kDatasetTextLength = 512;

// Blank padded, no terminator.
using Message = std::array<char, kMessageLength>;
using DatasetText = std::array<char, kDatasetTextLength>;

struct ImportOutcome {
  SdOpening opening = SdOpening::notOpened;
  std::int8_t channelCount = 0;  // of the SD header, once it was read
  // Once opened: whether BeginDataset accepted the dataset, and how delivery ended.
  bool datasetAccepted = false;
  DeliveryResult delivery;
};

// The messages of a file that did not arrive whole; each is followed by a number where one
// tells more. A file refused for its channel count gets "***ChanNum:" and the count.
namespace import_message {
inline constexpr char kChannelCount[] = "***ChanNum:";
// The record (counted from 0) at which reading stopped; records before it were delivered.
inline constexpr char kReadFailed[] = "***ReadErr:";
inline constexpr char kSeekFailed[] = "***SeekErr:";
inline constexpr char kSizeFailed[] = "***SizeErr:";
inline constexpr char kNoMemory[] = "***MemErr:";
}  // namespace import_message

// The file's message: blank for a file that could not be opened or read as far as its SD
// header, one of the texts above, else the host's reply to BeginDataset (blank when the
// host refused the dataset).
Message importMessage(const ImportOutcome& outcome, const DatasetText& hostReply);

}  // namespace zarn
