// The plot's decimation: each pixel column holds exactly the least and greatest delivered
// value of the records that fall into it, found here the long way.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sd_fixture.h"
#include "zarnsd/plot/plot.h"
#include "zarnsd_run.h"

namespace zarn::sdtool::testing {
namespace {

namespace fx = fixture;

// Checks the plot at two levels: decimate is called directly and compared with a plain scan of the
// records, then the plot command is run and the SVG it prints is searched. Each test walks a table
// of cases and writes a generated recording into a temporary directory before using it. traceOf
// cuts one channel's path data out of the SVG for the flat-line checks, while the axis test
// searches the text from the axis group onwards. Cases of one test share a file name, so each must
// write its recording before reading it.
struct DecimationCase {
  const char* label;
  std::int32_t records;
  std::int32_t columns;
};

TEST(ZarnsdPlot, EachColumnHoldsTheRangeOfItsRecords) {
  const DecimationCase cases[] = {
      {"uneven split", 1003, 10},      {"fewer records than columns", 7, 10},
      {"one record a column", 10, 10}, {"several blocks", 6001, 333},
      {"no records", 0, 10},
  };
  fx::TempDir dir;
  fx::SdFields fields;
  // The negative scale turns the greatest count into the least value, and the NaN scale leaves
  // channel 5 without a finite value.
  fields.scale = {1.0f, -0.5f, 1e-3f, 2.0f, std::numeric_limits<float>::quiet_NaN()};
  for (const DecimationCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto records = fx::makeRecords(c.records, 4);
    fx::writeBytes(dir / "p.sd", fx::makeFile(fields, records));
    const Envelope envelope = decimate(inspectRecording((dir / "p.sd").string()), c.columns);
    // Fewer records than columns give one column a record: 7 records in 10 columns make 7. With no
    // records this is 0, so the column loop, and with it the division by columns, is not entered.
    const std::int32_t columns = std::min(c.records, c.columns);
    ASSERT_EQ(envelope.columns, columns);
    for (int ch = 0; ch < 5; ++ch) {
      ASSERT_EQ(envelope.channels[ch].size(), static_cast<std::size_t>(columns));
      for (std::int32_t col = 0; col < columns; ++col) {
        // Column col starts at the first record r with r x columns >= col x N.
        const auto firstOf = [&](std::int64_t column) {
          return (column * c.records + columns - 1) / columns;
        };
        // For 1003 records in 10 columns, column 1 starts at (1003 + 9) / 10 = 101 and column 2 at
        // (2006 + 9) / 10 = 201, so column 0 takes 101 records and column 1 takes 100.
        const std::int64_t first = firstOf(col);
        const std::int64_t end = firstOf(col + 1);
        ASSERT_LT(first, end) << "column " << col << " would be empty";
        // Keeps its default when no value is finite, so the comparison below also covers what
        // decimate leaves in such a column.
        ColumnRange expected;
        for (std::int64_t r = first; r < end; ++r) {
          const float value = fx::expectedSample(records[r][ch], fields.scale[ch]);
          if (std::isfinite(value)) {
            expected.least = std::min(expected.least, value);
            expected.greatest = std::max(expected.greatest, value);
          }
        }
        const ColumnRange& got = envelope.channels[ch][col];
        // Exact equality holds because a least or greatest value is one of the samples, not a
        // result of further arithmetic.
        EXPECT_EQ(got.least, expected.least) << "channel " << ch + 1 << " column " << col;
        EXPECT_EQ(got.greatest, expected.greatest) << "channel " << ch + 1 << " column " << col;
      }
    }
    // The NaN channel has nothing to draw.
    for (const ColumnRange& column : envelope.channels[4]) {
      EXPECT_TRUE(column.empty());
    }
  }
}

// The d attribute of channel `channel`'s trace in an SVG text.
std::string traceOf(const std::string& svg, int channel) {
  // The closing quote is part of the search, so channel 1 cannot match an id such as channel-10.
  const std::size_t group = svg.find("id=\"channel-" + std::to_string(channel) + "\"");
  const std::size_t path = svg.find("class=\"trace\" d=\"", group);
  const std::size_t start = path + std::string("class=\"trace\" d=\"").size();
  return svg.substr(start, svg.find('"', start) - start);
}

struct FlatCase {
  const char* label;
  std::int32_t records;
  float scale;  // every sample is 1000 counts, so every value is 10^6 x scale
};

// A flat channel has a range of zero height, and widening it in float can fail: at 20 x 10^6,
// above 2^24, adding 1 rounds back to the same value, and doubling 3 x 10^38 overflows.
TEST(ZarnsdPlot, FlatAndSingleSampleChannelsDrawAsALine) {
  const FlatCase cases[] = {
      {"flat at 2^24 and more", 3000, 20.0f},
      {"flat at 10^9", 50, 1000.0f},
      {"one sample", 1, 1.0f},
      {"one sample near -10^38", 1, -1e32f},
      {"flat near 10^38", 7, 3e32f},
  };
  fx::TempDir dir;
  for (const FlatCase& c : cases) {
    SCOPED_TRACE(c.label);
    fx::SdFields fields;
    fields.scale = {c.scale, c.scale, c.scale, c.scale, c.scale};
    const std::vector<fx::Record> records(static_cast<std::size_t>(c.records),
                                          fx::Record{1000, 1000, 1000, 1000, 1000});
    fx::writeBytes(dir / "flat.sd", fx::makeFile(fields, records));
    const RunResult run =
        runZarnsd({"plot", (dir / "flat.sd").string(), "-o", "-", "--width", "400"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (int channel = 1; channel <= 5; ++channel) {
      const std::string d = traceOf(run.out, channel);
      EXPECT_EQ(d.find("nan"), std::string::npos) << d;
      EXPECT_EQ(d.find("inf"), std::string::npos) << d;
      // Starts with a point and goes on to at least one more: a line, not a dot.
      EXPECT_EQ(d.rfind("M", 0), 0u) << d;
      // A single sample must also yield a second point, since a path with only a move draws no
      // line.
      EXPECT_NE(d.find('L'), std::string::npos) << d;
    }
  }
}

struct AxisCase {
  const char* label;
  // The span is records / rate: 36000 at 10 Hz is an hour, 6048 at 0.01 Hz is seven days, and 3 at
  // 1e-20 Hz is 3 x 10^20 s. A start of 0 counts as unknown.
  std::int32_t start;
  float rate;
  std::int32_t records;
  std::vector<std::string> expected;  // texts the axis must hold
};

TEST(ZarnsdPlot, TheTimeAxisIsUtcClockTimeWhenTheStartIsKnown) {
  const AxisCase cases[] = {
      {"an hour from 12:00",
       1700049600,
       10.0f,
       36000,
       {">12:00</text>", ">12:30</text>",
        "UTC from 2023-11-15T12:00:00Z (start read as Unix seconds)"}},
      {"a week, ticks a day",
       1700006400,
       0.01f,
       6048,
       {">2023-11-15</text>", ">2023-11-21</text>"}},
      {"a fraction of a second",
       1700000000,
       1000.0f,
       100,
       {">22:13:20.00</text>", ">22:13:20.04</text>"}},
      {"longer than a clock can label: seconds",
       1700000000,
       1e-20f,
       3,
       {">0</text>", ">1e+20</text>", "seconds from 2023-11-14T22:13:20Z"}},
      {"no start time: seconds",
       0,
       10.0f,
       600,
       {">0</text>", ">50</text>", "seconds from the start (no start time: stored as 0)"}},
  };
  fx::TempDir dir;
  for (const AxisCase& c : cases) {
    SCOPED_TRACE(c.label);
    fx::SdFields fields;
    fields.startTime = c.start;
    fields.sampleRate = c.rate;
    fx::writeBytes(dir / "t.sd", fx::makeFile(fields, fx::makeRecords(c.records, 2)));
    const RunResult run = runZarnsd({"plot", (dir / "t.sd").string(), "-o", "-"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Cutting here keeps text ahead of the axis group from satisfying a check; without the group,
    // substr throws and the test fails.
    const std::string axis = run.out.substr(run.out.find("<g class=\"axis\">"));
    for (const std::string& text : c.expected) {
      // The > and </text> around a label make it match whole, so >0</text> is not found in the end
      // of 50.
      EXPECT_NE(axis.find(text), std::string::npos) << text << "\n" << axis;
    }
  }
}

}  // namespace
}  // namespace zarn::sdtool::testing
