// `zarnsd export` to CSV and raw float32, compared value for value with floats computed
// independently from the stored samples, and its failures leaving no output behind.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <sstream>

#include "common/tool_error.h"
#include "sd_fixture.h"
#include "zarnsd/export/export.h"
#include "zarnsd_run.h"

namespace zarn::sdtool::testing {
namespace {

namespace fx = fixture;

// Distinct scales per channel, a shifted layout and a partial record at the end: a writer
// that mixes channels, starts at the wrong byte or reads the tail shows up.
struct Recording {
  // Holds the scales too, so the expected floats are computed from the same values that go into
  // the file's header.
  fx::SdFields fields;
  std::vector<fx::Record> records;
};

// The scales include a negative, a tiny and a zero one, so a lost sign, too few printed digits or
// a channel read with its neighbour's scale changes the result. The last two names contain a comma
// and a quote, which a CSV header can carry only by quoting them.
Recording awkwardRecording() {
  Recording recording;
  recording.fields.instrumentNumber = 150;
  recording.fields.sampleRate = 40.0f;
  recording.fields.scale = {1.0f, 0.001f, -2.5f, 3.0e-7f, 0.0f};
  recording.fields.names = {"UD", "NS", "EW", "a,b", "q\"t"};
  recording.records = fx::makeRecords(4001, 9);
  return recording;
}

// Splits one CSV line, dropping the enclosing quotes and turning a doubled quote into one: "q""t"
// comes back as q"t. A comma inside quotes belongs to the field. An empty line gives one empty
// field, so the result has at least one element and callers may take [0]. It sees a single line,
// so a quoted line break is not supported.
std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Has to be tested before the plain quote below. Otherwise the first quote of a doubled pair
    // would end the quoted part and the second reopen it, and the quote character itself would be
    // lost.
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      field += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  // No comma follows the last field, so it is added here; a line that ends in a comma thus yields
  // an empty last field.
  fields.push_back(field);
  return fields;
}

// Comparing bits is stricter than comparing floats: 0.0 and -0.0 are equal as floats but differ
// here, and a NaN equals itself only this way.
std::uint32_t bitsOf(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

// Reads the CSV back as a consumer would and compares each cell with a float computed from the
// stored sample, so the printed text must have enough digits to parse to the same 32 bits.
TEST(ZarnsdExport, CsvHoldsEveryDeliveredFloatExactly) {
  fx::TempDir dir;
  const Recording recording = awkwardRecording();
  fx::writeBytes(dir / "in.sd", fx::makeFile(recording.fields, recording.records, 11));
  const RunResult run =
      runZarnsd({"export", (dir / "in.sd").string(), "-f", "csv", "-o", (dir / "out.csv").string()},
                dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::istringstream csv(readFile(dir / "out.csv"));
  std::string line;
  ASSERT_TRUE(std::getline(csv, line));
  EXPECT_EQ(splitFields(line),
            (std::vector<std::string>{"time_s", "UD", "NS", "EW", "a,b", "q\"t"}));
  std::size_t row = 0;
  while (std::getline(csv, line)) {
    // Stops before records[row] is read out of bounds if the file has more rows than complete
    // records, as it would if the partial record at the end were exported.
    ASSERT_LT(row, recording.records.size());
    const auto fields = splitFields(line);
    ASSERT_EQ(fields.size(), 6u) << line;
    // Exact equality works because multiples of 1/40 s need at most three decimals: row 1 is
    // 0.025, and both parsing that text and dividing 1 by 40 give the double nearest to it.
    EXPECT_EQ(std::strtod(fields[0].c_str(), nullptr), static_cast<double>(row) / 40.0);
    for (int ch = 0; ch < 5; ++ch) {
      const float expected =
          fx::expectedSample(recording.records[row][ch], recording.fields.scale[ch]);
      ASSERT_EQ(bitsOf(std::strtof(fields[ch + 1].c_str(), nullptr)), bitsOf(expected))
          << "record " << row << " channel " << ch + 1 << ": " << fields[ch + 1];
    }
    ++row;
  }
  // The check inside the loop catches rows too many; this one catches rows missing at the end.
  EXPECT_EQ(row, recording.records.size());
}

// A program reading the CSV by column name finds each channel under a name of its own: a name
// that repeats (two unnamed channels read as UNKNOWN), or that is the time column's, gets the
// channel's number; a name that is the only one of its kind stays as it is.
TEST(ZarnsdExport, CsvColumnNamesAreUnique) {
  struct Case {
    std::array<std::string, 5> names;
    std::vector<std::string> header;
  };
  // In the last row, numbering the first channel A would give A_1, which is already the third
  // channel's name. That name is therefore numbered as well, and the two become A_1_1 and A_1_3.
  // In the second row time_s occurs once among the channels but clashes with the time column, so
  // it becomes time_s_2.
  const Case cases[] = {
      {{"UD", "NS", "EW", "", ""}, {"time_s", "UD", "NS", "EW", "UNKNOWN_4", "UNKNOWN_5"}},
      {{"X", "time_s", "X", "a,b", "a,b"}, {"time_s", "X_1", "time_s_2", "X_3", "a,b_4", "a,b_5"}},
      // A number added must not make the name of another channel.
      {{"A", "A", "A_1", "B", "C"}, {"time_s", "A_1_1", "A_2", "A_1_3", "B", "C"}},
  };
  fx::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names[0] + c.names[1]);
    fx::SdFields fields;
    fields.names = c.names;
    fx::writeBytes(dir / "in.sd", fx::makeFile(fields, fx::makeRecords(3, 1)));
    // With "-" the CSV goes to stdout, so each pass can run without an earlier output file
    // standing in its way.
    const RunResult run =
        runZarnsd({"export", (dir / "in.sd").string(), "-f", "csv", "-o", "-"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(splitFields(run.out.substr(0, run.out.find('\n'))), c.header);
  }
}

// The raw format has no header or separators: the floats of record 0 in channel order, then those
// of record 1, and so on.
TEST(ZarnsdExport, Float32IsTheInterleavedBlocksInLittleEndian) {
  fx::TempDir dir;
  const Recording recording = awkwardRecording();
  fx::writeBytes(dir / "in.sd", fx::makeFile(recording.fields, recording.records, 4));
  const RunResult run =
      runZarnsd({"export", (dir / "in.sd").string(), "-f", "f32", "-o", (dir / "out.f32").string()},
                dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string bytes = readFile(dir / "out.f32");
  // 4001 records of 5 floats of 4 bytes make 80020 bytes. A header or a float from the partial
  // record would change the size, and the loop below indexes up to exactly this length.
  ASSERT_EQ(bytes.size(), recording.records.size() * 5 * 4);
  for (std::size_t i = 0; i < recording.records.size() * 5; ++i) {
    std::uint32_t bits = 0;
    // Builds the value from the highest byte down, so the check does not depend on the byte order
    // of the machine: 00 00 80 3F becomes 0x3F800000, which is 1.0. The cast to an unsigned byte
    // keeps a char of 0x80 or more from being sign-extended over the bits already placed.
    for (int b = 3; b >= 0; --b) {
      bits = bits << 8 | static_cast<std::uint8_t>(bytes[4 * i + b]);
    }
    // Float i belongs to record i / 5 and channel i % 5, both from zero: float 7 is the third
    // channel of the second record.
    const float expected =
        fx::expectedSample(recording.records[i / 5][i % 5], recording.fields.scale[i % 5]);
    ASSERT_EQ(bits, bitsOf(expected)) << "float " << i;
  }
}

// A rate of zero gives no period to multiply by, so the export still succeeds but counts records
// from 0 and heads the column "record" rather than time_s.
TEST(ZarnsdExport, WithoutAUsableRateTheRecordNumberStandsForTime) {
  fx::TempDir dir;
  fx::SdFields fields;
  fields.sampleRate = 0.0f;
  fx::writeBytes(dir / "in.sd", fx::makeFile(fields, fx::makeRecords(3, 1)));
  const RunResult run =
      runZarnsd({"export", (dir / "in.sd").string(), "-f", "csv", "-o", (dir / "out.csv").string()},
                dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::istringstream csv(readFile(dir / "out.csv"));
  std::string line;
  std::vector<std::string> firstColumn;
  while (std::getline(csv, line)) {
    firstColumn.push_back(splitFields(line)[0]);
  }
  EXPECT_EQ(firstColumn, (std::vector<std::string>{"record", "0", "1", "2"}));
}

// Returns the first cell of at most the given number of lines, the header counting as one. The
// size is tested before the next line is read, so parsing stops there; a shorter text gives a
// shorter list.
std::vector<std::string> firstColumnOf(const std::string& csv, std::size_t rows) {
  std::istringstream lines(csv);
  std::vector<std::string> column;
  for (std::string line; column.size() < rows && std::getline(lines, line);) {
    column.push_back(splitFields(line)[0]);
  }
  return column;
}

struct TimeCase {
  const char* label;
  float rate;
  std::int32_t start;
  // Appended to the common export arguments; empty for the default column of seconds.
  std::vector<std::string> extra;
  std::vector<std::string> column;  // the header, then the first rows
  // An index into the lines with the header as 0, so 3001 means record 3000. 0 means that there is
  // no further row to check.
  std::size_t row;                  // and this row
  std::string atRow;
};

TEST(ZarnsdExport, TheTimeColumnHasThePrecisionTheRateSupports) {
  // The far rows show errors that the first ones hide. The float nearest 33.333333 is slightly
  // smaller than 100/3, so record 3000 falls at 90.000003 s and not at 90. At 3 Hz, record 2 is at
  // 0.666666... s, which cutting would print as .666666 and rounding prints as .666667.
  const TimeCase cases[] = {
      {"a float32 rate that is not a whole number",
       0.1f,
       0,
       {},
       {"time_s", "0.000000", "10.000000", "20.000000"},
       0,
       ""},
      {"a rate whose period has no exact decimal",
       33.333333f,
       0,
       {},
       {"time_s", "0.000000", "0.030000", "0.060000"},
       3001,
       "90.000003"},
      {"above 100 kHz one digit more than the period needs",
       200000.0f,
       0,
       {},
       {"time_s", "0.0000000", "0.0000050", "0.0000100"},
       0,
       ""},
      {"UTC from the start read as Unix seconds",
       4.0f,
       1700000000,
       {"--time", "utc"},
       {"time_utc", "2023-11-14T22:13:20.000000Z", "2023-11-14T22:13:20.250000Z",
        "2023-11-14T22:13:20.500000Z"},
       4001,
       "2023-11-14T22:30:00.000000Z"},
      {"UTC microseconds rounded to the nearest, not cut",
       3.0f,
       1700000000,
       {"--time", "utc"},
       {"time_utc", "2023-11-14T22:13:20.000000Z", "2023-11-14T22:13:20.333333Z",
        "2023-11-14T22:13:20.666667Z"},
       3003,
       "2023-11-14T22:30:00.666667Z"},
      {"UTC before 1970 for a negative start",
       2.0f,
       -1,
       {"--time", "UTC"},
       {"time_utc", "1969-12-31T23:59:59.000000Z", "1969-12-31T23:59:59.500000Z",
        "1970-01-01T00:00:00.000000Z"},
       0,
       ""},
  };
  fx::TempDir dir;
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.label);
    fx::SdFields fields;
    fields.sampleRate = c.rate;
    fields.startTime = c.start;
    fx::writeBytes(dir / "in.sd", fx::makeFile(fields, fx::makeRecords(4001, 1)));
    std::vector<std::string> arguments{"export", (dir / "in.sd").string(), "-f", "csv", "-o", "-"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const RunResult run = runZarnsd(arguments, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(firstColumnOf(run.out, c.column.size()), c.column);
    if (c.row > 0) {
      EXPECT_EQ(firstColumnOf(run.out, c.row + 1).back(), c.atRow);
    }
  }
  // No UTC column without a rate, or past 10^12 s, where whole seconds would leave 64 bits.
  const std::pair<float, const char*> refusals[] = {
      {0.0f, "no UTC time column: the sample rate is not a positive number"},
      {1e-30f, "no UTC time column: the recording spans more than 10^12 seconds"},
  };
  // A zero rate is refused only because UTC was asked for; without that option the record number
  // takes its place. At 1e-30 Hz the third record would lie 2e30 s after the start. The status is
  // 1 and not 2, as the command line is valid and the recording is what rules it out.
  for (const auto& [rate, message] : refusals) {
    fx::SdFields fields;
    fields.sampleRate = rate;
    fx::writeBytes(dir / "in.sd", fx::makeFile(fields, fx::makeRecords(3, 1)));
    const RunResult refused = runZarnsd(
        {"export", (dir / "in.sd").string(), "-f", "csv", "--time", "utc", "-o", "-"}, dir.path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find(message), std::string::npos) << refused.err;
    // The refusal must come before the header line is written, since what has gone to stdout
    // cannot be taken back.
    EXPECT_EQ(refused.out, "");
  }
}

// The single-threaded output serves as the reference for the other thread counts, so chunks
// written out of order, lost or repeated show up as a difference.
TEST(ZarnsdExport, CsvIsTheSameBytesOnAnyNumberOfThreads) {
  fx::TempDir dir;
  const Recording recording = awkwardRecording();
  // Several chunks of rows and a short last one.
  fx::writeBytes(dir / "in.sd", fx::makeFile(recording.fields, fx::makeRecords(37001, 3)));
  std::string single;
  for (const char* threads : {"1", "2", "3", "8"}) {
    SCOPED_TRACE(threads);
    const RunResult run = runZarnsd(
        {"export", (dir / "in.sd").string(), "-f", "csv", "--threads", threads, "-o", "-"},
        dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    if (single.empty()) {
      single = run.out;
      // 37001 rows and the header, each ended by a newline. Counting them here keeps a truncated
      // reference from passing merely because the other runs are truncated alike.
      EXPECT_EQ(std::count(single.begin(), single.end(), '\n'), 37002);
    } else {
      // EXPECT_TRUE rather than EXPECT_EQ, which would print both whole CSV texts on a failure.
      EXPECT_TRUE(run.out == single) << "differs from the single-threaded output";
    }
  }
}

struct FailureCase {
  const char* label;
  std::vector<std::string> arguments;  // after "export IN", with OUT for the output
  std::string message;                 // what the one line on stderr must hold
  // Rows that leave this out expect 1, the status for a run that failed over its files.
  int exitCode = 1;                    // 2 for a bad option value
};

TEST(ZarnsdExport, FailuresSayWhatIsWrongAndLeaveNoOutputBehind) {
  fx::TempDir dir;
  // A header with four channels instead of five, so that the import turns the file down although
  // it exists and can be read.
  fx::SdFields refused;
  refused.channelCount = 4;
  fx::writeBytes(dir / "good.sd", fx::makeFile(fx::SdFields{}, fx::makeRecords(10, 1)));
  fx::writeBytes(dir / "refused.sd", fx::makeFile(refused, fx::makeRecords(10, 1)));
  const std::string out = (dir / "out.csv").string();
  // The row that writes over the input spells the same file with an extra "." in the path, so
  // comparing the two paths as text would not notice it. It must be refused even though --force is
  // added to each run.
  const std::vector<FailureCase> cases = {
      {"missing input",
       {(dir / "nope.sd").string(), "-f", "csv", "-o", out},
       "nope.sd: unreadable: no such file"},
      {"folder as input",
       {dir.path().string(), "-f", "csv", "-o", out},
       ": unreadable: a folder, not a recording"},
      {"refused input",
       {(dir / "refused.sd").string(), "-f", "f32", "-o", out},
       "refused.sd: refused for its channel count 4"},
      {"unwritable folder",
       {(dir / "good.sd").string(), "-f", "csv", "-o", (dir / "no-such-dir" / "x.csv").string()},
       "x.csv: cannot create the output"},
      {"output over the input",
       {(dir / "good.sd").string(), "-f", "csv", "-o", (dir / "." / "good.sd").string()},
       "is the recording itself"},
      {"bad miniSEED code",
       {(dir / "good.sd").string(), "-f", "mseed", "-o", out, "--network", "TOOLONG"},
       "network code \"TOOLONG\"",
       2},
      {"bad miniSEED start",
       {(dir / "good.sd").string(), "-f", "mseed", "-o", out, "--start", "yesterday"},
       "--start: the start \"yesterday\"",
       2},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    // An earlier output under the same name must survive a failed run untouched.
    fx::writeBytes(dir / "out.csv", {'k', 'e', 'e', 'p'});
    // Taken after the earlier output is written, so any difference found later comes from the run
    // itself.
    const auto before = entriesOf(dir.path());
    // --force: an existing output is no reason to fail here.
    std::vector<std::string> arguments{"export"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.push_back("--force");
    const RunResult run = runZarnsd(arguments, dir.path());
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err.rfind("zarnsd: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // The old content has to survive, so a run may not truncate or replace the output before it
    // has succeeded.
    EXPECT_EQ(readFile(dir / "out.csv"), "keep");
    // 1024 header bytes and 10 records of 15 bytes: the input keeps its full size, also in the row
    // that names it as the output.
    EXPECT_EQ(readFile(dir / "good.sd").size(), 1024u + 10 * 15);
    // Catches a temporary file left in the folder, which the checks on the two known files would
    // miss.
    EXPECT_EQ(entriesOf(dir.path()), before);
  }
}

// Calls the export functions directly instead of running the tool, because the file has to shrink
// between the reading of its header and the reading of its samples.
TEST(ZarnsdExport, AFileThatShrinksWhileReadIsAnErrorAndLeavesNoOutput) {
  fx::TempDir dir;
  const auto input = dir / "in.sd";
  fx::writeBytes(input, fx::makeFile(fx::SdFields{}, fx::makeRecords(5000, 2)));
  const RecordingFacts facts = inspectRecording(input.string());
  const HeaderReport report = reportHeader(facts);
  // Cuts the file right after record 2500, on a record boundary, while the facts gathered above
  // still promise 5000. No broken record is left to give the loss away, so the writer has to
  // notice that the samples run out.
  std::filesystem::resize_file(input, 1024 + 2500 * 15);
  const auto before = entriesOf(dir.path());
  try {
    // Declared inside the try block so that it is destroyed before the folder is compared below.
    // The exception skips commit(), and an output that was not committed must leave nothing
    // behind.
    OutputFile out(dir / "out.f32");
    writeFloat32(facts, out);
    out.commit();
    // Reached only if no error was thrown; without it, an export that silently stopped at record
    // 2500 would go on to the later checks.
    FAIL() << "a short read went unnoticed";
  } catch (const ToolError& error) {
    EXPECT_EQ(error.file(), input.string());
    EXPECT_STREQ(error.what(), "the file could not be read past record 2500 of 5000");
  }
  EXPECT_EQ(entriesOf(dir.path()), before);
  // The report was made before the cut, so it still holds the full count.
  EXPECT_EQ(report.recordCount, 5000);
}

}  // namespace
}  // namespace zarn::sdtool::testing
