// `zarnsd header`: the time-series header field by field, for a recording and for a header
// as a host received it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "import/header_population.h"
#include "sd_fixture.h"
#include "sdfile/zarn02_head.h"
#include "zarnsd_run.h"

namespace zarn::sdtool::testing {
namespace {

namespace fx = fixture;

std::vector<std::string> linesOf(const std::string& text) {
  // A final newline adds no empty entry, so a listing counts as many entries as it has lines.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The first test's expected lines follow from these values, so a change here means reworking them
// by hand. Several reach the host in another form: the empty name becomes UNKNOWN, for instance,
// and the gain -10 becomes 1/10.
fx::SdFields listedFields() {
  fx::SdFields fields;
  fields.sampleRate = 250.0f;
  fields.startTime = 1234;
  fields.instrumentNumber = -7;  // reaches the host as 100
  fields.names = {"UD", "", "X1", "AUX4", "Z"};
  fields.gain = {1.0f, -10.0f, 1.5f, 3.3f, 0.0f};
  fields.channel4Float6 = 0.5f;
  fields.latitude = -33.75f;
  fields.comment = "ABC";
  return fields;
}

// The lines a reader checks first, as worked out by hand for listedFields() and 2001 records.
TEST(ZarnsdHeader, ListsTheFieldsTheHostReceives) {
  fx::TempDir dir;
  const auto file = dir / "a.sd";
  // The 3 extra bytes at the end must leave sampleCount at 2001.
  fx::writeBytes(file, fx::makeFile(listedFields(), fx::makeRecords(2001, 5), 3));
  const RunResult run = runZarnsd({"header", file.string()}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = linesOf(run.out);
  // A channel entry takes 54 bytes: channel 2 at 142, channel 4 at 250 and channel 16 at 142 + 14
  // * 54 = 898. The recording fills only five, so channel 16 shows the values of an unused one.
  const std::vector<std::string> expected = {
      "offset  field          value",
      "0       tag            \"<ATEXHG>\"",
      "8       channelCount   5",
      "16      sampleRate     250",
      "24      startTime      1234",
      "40      sampleCount    2001",
      "62      instrumentId   \"100\"",
      "142     channel 2      active -1, kind 2, component 2, hostFloat6 100, channelNumber "
      "\"2\", name \"UNKNOWN\", gain 0x800A0001 (1/10), hostFloat38 2",
      "250     channel 4      active -1, kind 1, component 1, hostFloat6 0.5, channelNumber "
      "\"4\", name \"AUX4\", gain 0x800A0021 (33/10), hostFloat38 4",
      "898     channel 16     active 0, kind 1, component 1, hostFloat6 100, channelNumber "
      "\"16\", name \"UNKNOWN\", gain 0x80010001 (1/1), hostFloat38 0",
      "956     latitude       -3345",
      "1982    comment        \"ABC\"",
      "2046    trailer        \"$$\"",
  };
  for (const std::string& line : expected) {
    // Whole lines are matched, padding included, but their order is left open.
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << run.out;
  }
  // 36 lines: the heading, 16 channels and 19 other fields. This catches a field added or dropped
  // that the list above leaves out.
  EXPECT_EQ(lines.size(), 1u + 11 + 16 + 8);
}

// A header file as a host received it lists exactly as the recording it came from.
TEST(ZarnsdHeader, AReceivedHeaderListsAsItsRecording) {
  fx::TempDir dir;
  const fx::SdFields fields = listedFields();
  fx::writeBytes(dir / "a.sd", fx::makeFile(fields, fx::makeRecords(10, 5)));
  ZARN02_HEAD sd;
  sd.bytes = fx::makeHeader(fields);
  TimeSeriesHeader received{};
  // The count must equal the 10 records in a.sd, because the listing prints it as sampleCount.
  buildTimeSeriesHeader(sd, 10, received);
  fx::writeBytes(dir / "0001.header", {received.begin(), received.end()});

  const RunResult fromRecording = runZarnsd({"header", (dir / "a.sd").string()}, dir.path());
  const RunResult fromHost =
      runZarnsd({"header", "--received", (dir / "0001.header").string()}, dir.path());
  ASSERT_EQ(fromHost.exitCode, 0) << fromHost.err;
  // The texts are compared whole, so the listing can't name its input file.
  EXPECT_EQ(fromHost.out, fromRecording.out);
}

TEST(ZarnsdHeader, FilesWithoutAHeaderForTheHostAreOneLineErrors) {
  fx::TempDir dir;
  fx::SdFields refused;
  refused.channelCount = 3;
  fx::writeBytes(dir / "refused.sd", fx::makeFile(refused, fx::makeRecords(1, 1)));
  // One byte below the 2048 a header needs, the nearest smaller size that has to be refused.
  fx::writeBytes(dir / "short.header", std::vector<std::uint8_t>(2047, 0));
  // Neither may be read whole: a FIFO without a writer, a huge (sparse) file.
  ASSERT_EQ(mkfifo((dir / "pipe.header").c_str(), 0600), 0);
  // resize_file needs an existing file, so an empty one is made first. 3000000000 doesn't fit a
  // signed 32-bit integer, and the message has to print it in full.
  fx::writeBytes(dir / "huge.header", {});
  std::filesystem::resize_file(dir / "huge.header", 3000000000u);
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // Without --received the input is read as a recording and with it as a bare header, so the same
  // folder gets a different message in each mode.
  const Case cases[] = {
      {{"header", (dir / "refused.sd").string()},
       "zarnsd: " + (dir / "refused.sd").string() +
           ": refused for its channel count 3 (***ChanNum:3)\n"},
      {{"header", (dir / "gone.sd").string()},
       "zarnsd: " + (dir / "gone.sd").string() + ": unreadable: no such file\n"},
      {{"header", dir.path().string()},
       "zarnsd: " + dir.path().string() + ": unreadable: a folder, not a recording\n"},
      {{"header", "--received", (dir / "short.header").string()},
       "zarnsd: " + (dir / "short.header").string() + ": not a 2048-byte header (2047 bytes)\n"},
      {{"header", "--received", (dir / "huge.header").string()},
       "zarnsd: " + (dir / "huge.header").string() +
           ": not a 2048-byte header (3000000000 bytes)\n"},
      {{"header", "--received", (dir / "pipe.header").string()},
       "zarnsd: " + (dir / "pipe.header").string() +
           ": not a regular file, so not a header file\n"},
      {{"header", "--received", "/dev/zero"},
       "zarnsd: /dev/zero: not a regular file, so not a header file\n"},
      {{"header", "--received", dir.path().string()},
       "zarnsd: " + dir.path().string() + ": a folder, not a 2048-byte header file\n"},
  };
  for (const Case& c : cases) {
    const RunResult run = runZarnsd(c.arguments, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    // The text is compared whole with its single newline, and empty output shows that no part of a
    // listing was printed before the error.
    EXPECT_EQ(run.err, c.error);
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace zarn::sdtool::testing
