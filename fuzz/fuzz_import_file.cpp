// Fuzz target: the whole import of one file over arbitrary file bytes, through KOB_Import,
// and the recording reader on its own. Whatever the bytes, the import must close the file,
// release its buffers, report one message, and either refuse the file as its header says or
// deliver every whole record exactly as stored; the reader must find the same layout.
#include <cstdint>
#include <string>

#include "bytes/codec.h"
#include "memory_file_input.h"
#include "oracle.h"
#include "plugin/exports.h"
#include "recording_host.h"
#include "sd_fixture.h"
#include "sdfile/recording_reader.h"

namespace {

using namespace zarn;
using namespace zarn::fuzzing;

// Assembles eight header bytes, lowest first, so the result does not depend on the machine's byte
// order or on alignment: 10 27 in hex followed by six zero bytes gives 10000. The offset is not
// checked here, so the caller must leave eight bytes after it.
std::int64_t headerInt64(const testing::Dataset& dataset, std::size_t offset) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) {
    value |= std::uint64_t{dataset.header[offset + i]} << (8 * i);
  }
  return static_cast<std::int64_t>(value);
}

// Reads the counters of the current file script. It has to run after KOB_Import and before
// checkReader, whose own script starts the counters again from zero.
void checkResources() {
  const MemoryFileCounters& counters = memoryFileCounters();
  require(counters.opensAsked == 1, "the file was not opened exactly once");
  // Compared with the opens granted rather than with one, because an open that was turned down
  // leaves nothing to close.
  require(counters.closes == counters.opensGranted, "the file was left open");
  require(counters.obtained == counters.released, "a sample buffer was not released");
  require(counters.strayReleases == 0, "memory was released that was not obtained");
  // The request gives "mem/" and "fuzz.sd" apart, so this checks how the import joins them. Each
  // open asked records one path, so entry 0 exists once one open has been counted.
  require(counters.openedPaths[0] == "mem/fuzz.sd", "the path was not built as asked");
}

void checkRefused(const ExpectedLayout& layout, const std::string& message) {
  const testing::RecordingHost& host = testing::recordingHost();
  require(host.datasets.empty(), "a refused file reached BeginDataset");
  require(host.blocks == 0, "a refused file reached WriteBlock");
  // A header that names three channels must give "***ChanNum:3"; a file too short to hold a header
  // must give an empty message.
  const std::string expected =
      layout.headerRead ? "***ChanNum:" + std::to_string(layout.channelCount) : std::string{};
  require(message == expected, "a refused file was reported wrongly");
}

void checkImported(std::span<const std::uint8_t> file, const ExpectedLayout& layout,
                   const std::string& message) {
  const testing::RecordingHost& host = testing::recordingHost();
  require(host.datasets.size() == 1, "an accepted file did not reach BeginDataset once");
  const testing::Dataset& dataset = host.datasets[0];
  // The count is taken from bytes 40 to 47 of the header that reached the host, not from any value
  // kept inside the import.
  require(headerInt64(dataset, 40) == layout.records, "sampleCount is not the record count");
  require(dataset.blockSizes == expectedBlockSizes(layout.records), "wrong block schedule");
  for (const std::int32_t channels : dataset.channelCounts) {
    require(channels == 5, "a block did not carry five channels");
  }
  require(samplesMatch(file, layout, dataset.samples), "a sample arrived changed");
  require(message == "OK", "the host's reply is not the file's message");
}

void checkReader(std::span<const std::uint8_t> file, const ExpectedLayout& layout) {
  // Scripted files are handed out in the order of the opens, one each, and the import has used its
  // only one. Without a new script the reader's open would be refused.
  scriptFiles({MemoryFile{true, {file.begin(), file.end()}}});
  platform::InputFile input;
  ZARN02_HEAD sdHeader;
  SdLayout read;
  const SdOpening opening = openRecording("mem/fuzz.sd", input, sdHeader, read);
  // Makes no assumption about whether a refused recording is left open.
  if (input.isOpen()) {
    platform::closeInput(input);
  }
  // The header test comes first because the channel count means something only when a whole header
  // was read.
  if (!layout.headerRead) {
    require(opening == SdOpening::shortHeader, "the reader took a short file for a recording");
  } else if (layout.channelCount != 5) {
    require(opening == SdOpening::channelCount, "the reader accepted a wrong channel count");
  } else {
    require(opening == SdOpening::opened, "the reader refused an importable recording");
    require(read.fileSize == static_cast<std::int64_t>(file.size()), "the reader's file size");
    require(read.dataOffset == layout.dataOffset, "the reader's data offset");
    require(read.recordCount == layout.records, "the reader's record count");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Datasets and progress left by the previous input would break the checks for exactly one of
  // each.
  testing::resetRecordingHost();
  static const auto table = testing::recordingHost().table();
  require(KOB_Init(1, table.data(), static_cast<std::int32_t>(table.size())) == 0,
          "the host table was refused");
  const std::span<const std::uint8_t> file{data, size};
  // Must precede KOB_Import, whose file calls are answered from this script.
  scriptFiles({MemoryFile{true, {file.begin(), file.end()}}});

  const char* names[] = {"fuzz.sd"};
  ImportRequest request{};
  request.directory = "mem/";
  request.fileCount = 1;
  request.fileNames = names;
  request.callback = testing::recordProgress;
  require(KOB_Import(&request) == 0, "a batch whose host accepted everything failed");

  checkResources();
  const testing::RecordingHost& host = testing::recordingHost();
  require(host.progress.size() == 1 && host.progress[0].index == 1, "the file was not reported");
  const std::string& message = host.progress[0].message;
  const ExpectedLayout layout = expectedLayout(file);
  // The expected layout is worked out from the raw bytes alone, so the import's own reading of the
  // header does not choose which check it faces.
  if (layout.headerRead && layout.channelCount == 5) {
    checkImported(file, layout, message);
  } else {
    checkRefused(layout, message);
  }
  checkReader(file, layout);
  return 0;
}
