// The recording reader on its own, without a host: how far it gets with each kind of file,
// the layout it measures, and the file calls it makes to get there, in order.
#include "sdfile/recording_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "counting_file_input.h"
#include "sd_fixture.h"

namespace zarn::testing {
namespace {

namespace fx = fixture;

// Writes small recordings with a chosen instrument number and channel count, opens them through a
// file layer that logs calls and can fail on request, and compares the outcome, the measured
// layout and the call sequence. The instrument number matters because it decides whether records
// start at byte 1024 or 1025. Opening goes from header read to channel check, then a move where
// the layout is shifted, then the size; a failure ends it there, with the file left open for the
// caller to close.
fx::SdFields withInstrument(std::int16_t number, std::int8_t channels = 5) {
  fx::SdFields fields;
  fields.instrumentNumber = number;
  fields.channelCount = channels;
  return fields;
}

// Keeps the order and the repeats, so a comparison also catches an extra or a swapped call. It
// covers what was logged since the last reset.
std::vector<FileCall> callsMade() {
  std::vector<FileCall> calls;
  for (const FileEvent& event : countingFileInput().events) {
    calls.push_back(event.call);
  }
  return calls;
}

TEST(RecordingReader, EachKindOfFileGetsAsFarAsItShould) {
  using enum FileCall;
  struct Case {
    const char* what;
    std::function<std::vector<std::uint8_t>()> file;  // null: no file at all
    FileFaults faults;
    SdOpening opening;
    std::vector<FileCall> calls;
    SdLayout layout;  // when opened
  };
  // The inner function copies its arguments, as it runs only later, in the loop. `tail` is the
  // number of bytes after the last whole record.
  const auto recording = [](std::int16_t instrument, std::int32_t records, std::int32_t tail) {
    return
        [=] { return fx::makeFile(withInstrument(instrument), fx::makeRecords(records, 3), tail); };
  };
  // The record count is the rest after the data offset divided by 15, rounded down: 3 bytes after
  // seven records leave 7, and 14 bytes after two, one short of a record, leave 2. Only the
  // shifted layouts cost a seek. A wrong channel count is found from the header alone, so the size
  // is never asked for.
  const std::vector<Case> cases = {
      {"missing", nullptr, {}, SdOpening::notOpened, {open}, {}},
      {"1023 bytes",
       [] { return std::vector<std::uint8_t>(1023, 7); },
       {},
       SdOpening::shortHeader,
       {open, read},
       {}},
      {"three channels",
       [] { return fx::makeFile(withInstrument(201, 3), fx::makeRecords(4, 1)); },
       {},
       SdOpening::channelCount,
       {open, read},
       {}},
      {"plain layout",
       recording(201, 7, 3),
       {},
       SdOpening::opened,
       {open, read, size},
       {1024 + 7 * 15 + 3, 1024, 7}},
      {"shifted layout",
       recording(150, 7, 0),
       {},
       SdOpening::opened,
       {open, read, seek, size},
       {1025 + 7 * 15, 1025, 7}},
      {"stored 0 reads as 100: shifted",
       recording(0, 2, 14),
       {},
       SdOpening::opened,
       {open, read, seek, size},
       {1025 + 2 * 15 + 14, 1025, 2}},
      {"header only",
       recording(201, 0, 0),
       {},
       SdOpening::opened,
       {open, read, size},
       {1024, 1024, 0}},
      {"the move fails",
       recording(150, 7, 0),
       {.seek = 1},
       SdOpening::seekFailed,
       {open, read, seek},
       {}},
      {"the size fails",
       recording(201, 7, 0),
       {.size = 1},
       SdOpening::sizeFailed,
       {open, read, size},
       {}},
      {"the header read fails",
       recording(201, 7, 0),
       {.read = 1},
       SdOpening::shortHeader,
       {open, read},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fx::TempDir dir;
    std::vector<std::uint8_t> bytes;
    if (c.file) {
      bytes = c.file();
      fx::writeBytes(dir / "a.sd", bytes);
    }
    // Without this the calls of the case before would still be in the list. The faults are set
    // after it, just before the opening they are meant for.
    resetCountingFileInput();
    countingFileInput().failAt = c.faults;
    platform::InputFile file;
    ZARN02_HEAD sdHeader;
    // No real layout holds -1, so a value still in place shows that a failed opening wrote nothing
    // there.
    SdLayout layout{-1, -1, -1};
    const SdOpening opening = openRecording((dir / "a.sd").string(), file, sdHeader, layout);
    EXPECT_EQ(opening, c.opening);
    EXPECT_EQ(callsMade(), c.calls);
    // A refused file stays open; only one that could not be opened at all has nothing to close.
    EXPECT_EQ(file.isOpen(), c.opening != SdOpening::notOpened);
    if (c.opening == SdOpening::opened) {
      EXPECT_EQ(layout.fileSize, c.layout.fileSize);
      EXPECT_EQ(layout.dataOffset, c.layout.dataOffset);
      EXPECT_EQ(layout.recordCount, c.layout.recordCount);
    } else {
      EXPECT_EQ(layout.recordCount, -1) << "a reader that stopped wrote the layout";
    }
    // The header is compared only where 1024 bytes exist and were read. The length check also
    // keeps std::equal from running past the end of a shorter file.
    if (bytes.size() >= 1024 && c.faults.read == 0) {
      EXPECT_TRUE(std::equal(sdHeader.bytes.begin(), sdHeader.bytes.end(), bytes.begin()));
    }
    if (file.isOpen()) {
      platform::closeInput(file);
    }
    EXPECT_EQ(countingFileInput().openFiles(), 0);
  }
}

// A refused file can still be measured for a description, from where its SD header says
// the records would start.
TEST(RecordingReader, MeasuresAnOpenFileFromItsDataOffset) {
  // Four channels get the file refused after its header was read but before it was measured, so
  // the file is open and sdHeader is filled, which the measuring relies on.
  fx::TempDir dir;
  fx::writeBytes(dir / "a.sd", fx::makeFile(withInstrument(150, 4), fx::makeRecords(3, 2), 9));
  resetCountingFileInput();
  platform::InputFile file;
  ZARN02_HEAD sdHeader;
  SdLayout layout;
  ASSERT_EQ(openRecording((dir / "a.sd").string(), file, sdHeader, layout),
            SdOpening::channelCount);
  ASSERT_TRUE(measureRecording(file, dataOffsetFor(sdHeader), layout));
  // The data begin at 1025, and 3 * 15 + 9 = 54 bytes follow: three whole records, with the last 9
  // bytes not counted.
  EXPECT_EQ(layout.fileSize, 1025 + 3 * 15 + 9);
  EXPECT_EQ(layout.dataOffset, 1025);
  EXPECT_EQ(layout.recordCount, 3);
  platform::closeInput(file);
}

}  // namespace
}  // namespace zarn::testing
