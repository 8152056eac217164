// What one file's import tells and delivers, for intact, short, refused and shifted files,
// with every opened file closed and every buffer released on each path.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "counted_import_test.h"
#include "counting_file_input.h"
#include "import_harness.h"
#include "sdfile/record_blocks.h"
#include "tsheader/time_series_header.h"

namespace zarn::testing {
namespace {

namespace fx = fixture;

using ImportFile = CountedImportTest;

// Returns the whole fixed-length field with its trailing blanks, so expected values have to be
// padded before comparing.
std::string headerInstrumentId(const Dataset& dataset) {
  const auto* first = dataset.header.data() + time_series_header::kInstrumentId;
  return {first, first + time_series_header::kInstrumentIdLength};
}

// Blank-pads to the fixed width used for messages and header text; a longer text would be cut to
// that width.
std::string padded(std::string text, std::size_t length) {
  text.resize(length, ' ');
  return text;
}

// A file that ends right after its 1024 header bytes. For an instrument whose records begin at
// 1025 it ends before the place the import moves to.
std::vector<std::uint8_t> headerOnly(const fx::SdFields& fields) {
  const auto header = fx::makeHeader(fields);
  return {header.begin(), header.end()};
}

// Any count can be written here, including negative ones; the cases below show counts other than
// five being refused with the signed value in the message.
fx::SdFields withChannelCount(std::int8_t count) {
  fx::SdFields fields;
  fields.channelCount = count;
  return fields;
}

fx::SdFields withInstrument(std::int16_t number) {
  fx::SdFields fields;
  fields.instrumentNumber = number;
  return fields;
}

// One kind of file and everything its import should leave behind: the message, whether a dataset
// was begun, and the records in each delivered block.
struct OutcomeCase {
  const char* label;
  std::function<std::vector<std::uint8_t>()> file;  // null: no file at all
  std::string message;                              // the full 128-character message
  // Either 0 or 1, as the batch holds a single file.
  int datasets;
  // Records per block in order of delivery. The remainder modulo 2000 comes first and full blocks
  // follow, so 2001 records arrive as 1 and 2000.
  std::vector<std::int32_t> blocks;
};

TEST_F(ImportFile, EachKindOfFileGetsItsMessageAndDelivery) {
  const std::vector<OutcomeCase> cases = {
      {"missing file", nullptr, "", 0, {}},
      {"empty file", [] { return std::vector<std::uint8_t>{}; }, "", 0, {}},
      {"1000 bytes", [] { return std::vector<std::uint8_t>(1000, 5); }, "", 0, {}},
      {"1023 bytes",
       [] {
         auto bytes = headerOnly({});
         // One byte short of the 1024-byte header, the longest file that still counts as having
         // none.
         bytes.pop_back();
         return bytes;
       },
       "",
       0,
       {}},
      {"channel count 3",
       [] { return fx::makeFile(withChannelCount(3), fx::makeRecords(4, 1)); },
       "***ChanNum:3",
       0,
       {}},
      {"channel count byte 0xFF",
       [] { return fx::makeFile(withChannelCount(-1), fx::makeRecords(4, 1)); },
       "***ChanNum:-1",
       0,
       {}},
      {"channel count 0",
       [] { return fx::makeFile(withChannelCount(0), {}); },
       "***ChanNum:0",
       0,
       {}},
      {"channel count -128",
       [] { return fx::makeFile(withChannelCount(-128), {}); },
       "***ChanNum:-128",
       0,
       {}},
      {"channel count 127",
       [] { return fx::makeFile(withChannelCount(127), {}); },
       "***ChanNum:127",
       0,
       {}},
      {"header only, records at 1024", [] { return headerOnly(withInstrument(201)); }, "OK", 1, {}},
      {"header only, records at 1025", [] { return headerOnly(withInstrument(150)); }, "OK", 1, {}},
      {"one record cut short by the shift",
       [] {
         auto bytes = headerOnly(withInstrument(150));
         // Fifteen bytes after the header would be one full record at offset 1024, but with
         // records starting at 1025 just 14 remain. No block is delivered, yet the dataset is
         // begun and the message is OK.
         bytes.resize(1024 + 15, 0x11);
         return bytes;
       },
       "OK",
       1,
       {}},
      {"trailing partial record",
       [] { return fx::makeFile({}, fx::makeRecords(3, 2), 14); },
       "OK",
       1,
       {3}},
      {"shifted records with a partial one",
       [] { return fx::makeFile(withInstrument(150), fx::makeRecords(2001, 3), 9); },
       "OK",
       1,
       {1, 2000}},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    // A null function means that no file is written. That case stands first in the table, before
    // any other has created a.sd.
    if (c.file) {
      fx::writeBytes(dir / "a.sd", c.file());
    }
    Batch batch = batchIn(dir.path(), {"a.sd"});
    // A file that is missing, short or refused does not fail the batch; its outcome shows in the
    // message alone.
    EXPECT_EQ(batch.run(), 0);
    // The module's message is checked over its full 128 characters, so text left from a longer
    // earlier message would be noticed.
    EXPECT_EQ(std::string(moduleState.lastMessage.begin(), moduleState.lastMessage.end()),
              padded(c.message, 128));
    ASSERT_EQ(recordingHost().progress.size(), 1u);
    EXPECT_EQ(reportedMessage(0), c.message);
    ASSERT_EQ(static_cast<int>(recordingHost().datasets.size()), c.datasets);
    if (c.datasets == 1) {
      EXPECT_EQ(recordingHost().datasets[0].blockSizes, c.blocks);
      std::int64_t total = 0;
      for (const std::int32_t n : c.blocks)
        total += n;
      // Ties the header's count to what was delivered: partial records at the end of a file must
      // not be counted, and a file without records must say 0.
      EXPECT_EQ(headerSampleCount(recordingHost().datasets[0]), total);
    }
    EXPECT_EQ(recordingHost().calls.front(), Call::beginBatch);
    expectNothingHeld();
  }
}

// In this table the records begin one byte later, at 1025, when the instrument number as shown
// starts with the digit 1. Stored values of 0 and below show as 100 and therefore follow the
// shifted layout too.
TEST_F(ImportFile, InstrumentNumberChoosesWhereTheRecordsBegin) {
  struct Case {
    std::int16_t instrumentNumber;
    std::int32_t dataOffset;
    const char* instrumentId;  // as the host's header carries it
  };
  const Case cases[] = {
      {1, 1025, "1"},         {15, 1025, "15"},       {150, 1025, "150"},
      {1999, 1025, "1999"},   {10000, 1025, "10000"}, {19999, 1025, "19999"},
      {0, 1025, "100"},       {-5, 1025, "100"},      {-32768, 1025, "100"},
      {2, 1024, "2"},         {9, 1024, "9"},         {99, 1024, "99"},
      {200, 1024, "200"},     {999, 1024, "999"},     {20000, 1024, "20000"},
      {32767, 1024, "32767"},
  };
  // A different scale for each channel, one negative and one tiny, so that swapped channels or a
  // misplaced start would change the samples.
  const std::array<float, 5> scales{1.0f, 0.5f, -2.0f, 1e-6f, 3.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instrumentNumber);
    fresh();
    fx::SdFields fields = withInstrument(c.instrumentNumber);
    fields.scale = scales;
    const auto records = writeRecording(dir / "a.sd", 7, fields);
    // Checks the fixture before the import: seven records of 15 bytes must end at 1130 for the
    // shifted layout and at 1129 otherwise.
    ASSERT_EQ(std::filesystem::file_size(dir / "a.sd"), std::uintmax_t(c.dataOffset + 7 * 15));
    Batch batch = batchIn(dir.path(), {"a.sd"});
    EXPECT_EQ(batch.run(), 0);
    ASSERT_EQ(recordingHost().datasets.size(), 1u);
    const Dataset& dataset = recordingHost().datasets[0];
    EXPECT_EQ(headerSampleCount(dataset), 7);
    EXPECT_EQ(headerInstrumentId(dataset), padded(c.instrumentId, 16));
    // Compares bits, since a start off by one byte would still yield seven records and pass the
    // count check above.
    EXPECT_TRUE(sameBits(dataset.samples, expectedFloats(records, scales)));
    expectNothingHeld();
  }
}

// The file is read as the records' layout demands: the header in one read, then one read
// of 15n bytes a block, a move only for the shifted layout, one size inquiry, and one block
// buffer (floats, with the raw records read into its tail) obtained once and released
// after the file is closed.
TEST_F(ImportFile, ReadsPositionsAndBuffersFollowTheSchedule) {
  // 201 stands for the plain layout and 150 for the shifted one; apart from the move, both must
  // follow the same schedule.
  for (const std::int16_t instrument : {std::int16_t{201}, std::int16_t{150}}) {
    SCOPED_TRACE(instrument);
    fresh();
    writeRecording(dir / "a.sd", 4001, withInstrument(instrument));
    Batch batch = batchIn(dir.path(), {"a.sd"});
    EXPECT_EQ(batch.run(), 0);
    const CountingFileInput& io = countingFileInput();
    // 4001 records split into blocks of 1, 2000 and 2000, so after the header come reads of 15,
    // 30000 and 30000 bytes.
    EXPECT_EQ(io.readSizes(), (std::vector<std::int64_t>{1024, 15, 30000, 30000}));
    std::vector<FileEvent> moves;
    std::vector<std::int64_t> obtained;
    // A release event carries the number of the obtain it undoes, which lets the test match the
    // release to its buffer.
    std::vector<std::int64_t> releasedObtainNumbers;
    std::vector<FileCall> lastCalls;
    for (const FileEvent& e : io.events) {
      if (e.call == FileCall::seek)
        moves.push_back(e);
      if (e.call == FileCall::obtain)
        obtained.push_back(e.requested);
      if (e.call == FileCall::release)
        releasedObtainNumbers.push_back(e.result);
      // Other calls are left out so that the end of this list shows the order of the last read,
      // the close and the release.
      if (e.call == FileCall::read || e.call == FileCall::release || e.call == FileCall::close)
        lastCalls.push_back(e.call);
    }
    if (instrument == 150) {
      ASSERT_EQ(moves.size(), 1u);
      EXPECT_EQ(moves[0].requested, 1025);
    } else {
      // Without a shift the file position already stands at 1024 after the header read, so a move
      // would be superfluous.
      EXPECT_TRUE(moves.empty());
    }
    EXPECT_EQ(io.count(FileCall::size), 1);
    EXPECT_EQ(io.count(FileCall::open), 1);
    EXPECT_EQ(io.count(FileCall::close), 1);
    // A single buffer serves all three blocks; obtaining one for each block would lengthen this
    // list.
    EXPECT_EQ(obtained, (std::vector<std::int64_t>{block_layout::kObtainedBytes}));
    EXPECT_EQ(releasedObtainNumbers, (std::vector<std::int64_t>{1}));
    // The file is closed before its buffer is given back. The list has at least these three
    // entries, as the reads checked above are in it.
    EXPECT_EQ(std::vector<FileCall>(lastCalls.end() - 3, lastCalls.end()),
              (std::vector<FileCall>{FileCall::read, FileCall::close, FileCall::release}));
    expectNothingHeld();
  }
}

// Refusal is decided from the header alone, before a buffer is obtained or a dataset begun. The
// host still gets one progress call for each of the three files, between the start and the end of
// the batch.
TEST_F(ImportFile, RefusedAndShortFilesAreClosedWithoutHostCalls) {
  fx::writeBytes(dir / "short.sd", std::vector<std::uint8_t>(1000, 1));
  fx::writeBytes(dir / "three.sd", fx::makeFile(withChannelCount(3), {}));
  Batch batch = batchIn(dir.path(), {"short.sd", "three.sd", "absent.sd"});
  EXPECT_EQ(batch.run(), 0);
  const CountingFileInput& io = countingFileInput();
  // Counts attempts, so the failed open of the absent file is included.
  EXPECT_EQ(io.count(FileCall::open), 3);
  EXPECT_EQ(io.count(FileCall::close), 2);  // the absent file was never open
  EXPECT_EQ(io.count(FileCall::obtain), 0);
  EXPECT_EQ(recordingHost().calls,
            (std::vector<Call>{Call::beginBatch, Call::progress, Call::progress, Call::progress,
                               Call::endBatch}));
  EXPECT_EQ(moduleState.abortRequested, 0);
}

}  // namespace
}  // namespace zarn::testing
