// Where a stream's day lies in an SDS archive: year and day of the year of the UTC day,
// three digits, codes as given, an empty location left empty.
#include <gtest/gtest.h>

#include "seed/sds_layout.h"

namespace zarn::sdtool::testing {
namespace {

TEST(SdsLayout, DayFilesByYearCodesAndDayOfYear) {
  struct Case {
    StreamCodes codes;
    DayNumber day;
    const char* path;
  };
  const Case cases[] = {
      {{"XX", "201", "", "HHZ"}, 0, "sds/1970/XX/201/HHZ.D/XX.201..HHZ.D.1970.001"},
      {{"ZN", "ST01", "00", "LHE"}, 19782, "sds/2024/ZN/ST01/LHE.D/ZN.ST01.00.LHE.D.2024.060"},
      {{"ZN", "ST01", "00", "LHE"}, 20088, "sds/2024/ZN/ST01/LHE.D/ZN.ST01.00.LHE.D.2024.366"},
      {{"ZN", "ST01", "00", "LHE"}, 20089, "sds/2025/ZN/ST01/LHE.D/ZN.ST01.00.LHE.D.2025.001"},
      {{"XX", "1", "", "HH4"}, -1, "sds/1969/XX/1/HH4.D/XX.1..HH4.D.1969.365"},
      {{"XX", "1", "", "HH4"}, 10957, "sds/2000/XX/1/HH4.D/XX.1..HH4.D.2000.001"},
      {{"XX", "1", "", "HH4"}, 11322, "sds/2000/XX/1/HH4.D/XX.1..HH4.D.2000.366"},
      {{"XX", "1", "", "HH4"}, 11323, "sds/2001/XX/1/HH4.D/XX.1..HH4.D.2001.001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sdsDayFile("sds", c.codes, c.day).string(), c.path) << c.day;
  }
}

}  // namespace
}  // namespace zarn::sdtool::testing
