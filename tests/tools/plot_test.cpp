// The plot's decimation: each pixel column holds exactly the least and greatest delivered
// value of the records that fall into it, found here the long way.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plot.h"
#include "sd_fixture.h"

namespace zarn::sdtool::testing {
namespace {

namespace fx = fixture;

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
  fields.scale = {1.0f, -0.5f, 1e-3f, 2.0f, std::numeric_limits<float>::quiet_NaN()};
  for (const DecimationCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto records = fx::makeRecords(c.records, 4);
    fx::writeBytes(dir / "p.sd", fx::makeFile(fields, records));
    const Envelope envelope = decimate(inspectRecording((dir / "p.sd").string()), c.columns);
    const std::int32_t columns = std::min(c.records, c.columns);
    ASSERT_EQ(envelope.columns, columns);
    for (int ch = 0; ch < 5; ++ch) {
      ASSERT_EQ(envelope.channels[ch].size(), static_cast<std::size_t>(columns));
      for (std::int32_t col = 0; col < columns; ++col) {
        // Column col starts at the first record r with r x columns >= col x N.
        const auto firstOf = [&](std::int64_t column) {
          return (column * c.records + columns - 1) / columns;
        };
        const std::int64_t first = firstOf(col);
        const std::int64_t end = firstOf(col + 1);
        ASSERT_LT(first, end) << "column " << col << " would be empty";
        ColumnRange expected;
        for (std::int64_t r = first; r < end; ++r) {
          const float value = fx::expectedSample(records[r][ch], fields.scale[ch]);
          if (std::isfinite(value)) {
            expected.least = std::min(expected.least, value);
            expected.greatest = std::max(expected.greatest, value);
          }
        }
        const ColumnRange& got = envelope.channels[ch][col];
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

}  // namespace
}  // namespace zarn::sdtool::testing
