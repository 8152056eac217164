// The SEED codes of a stream: the band code a rate gets, the orientation a channel's name
// says, the default channel codes, and the checks every code must pass.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/tool_error.h"
#include "seed/mseed_codes.h"

namespace zarn::sdtool::testing {
namespace {

// Rates just under a limit sit beside the limit itself: 80 gives 'H' and 79.99 'B', 10 gives 'B'
// and 9.99 'M'. Turning a >= into a > in bandCode would therefore fail here. The step from 'M' to
// 'L' runs the other way, since 1.0 already belongs to 'L'.
TEST(StreamCodes, EveryBandFromItsLowestRateUp) {
  struct Case {
    double rate;
    char band;
  };
  const Case cases[] = {
      {20000, 'J'}, {5000, 'J'}, {4999.9, 'F'}, {1000, 'F'},  {999, 'C'},  {250, 'C'},
      {249, 'H'},   {100, 'H'},  {80, 'H'},     {79.99, 'B'}, {10, 'B'},   {9.99, 'M'},
      {1.5, 'M'},   {1.0, 'L'},  {0.5, 'L'},    {0.1, 'V'},   {0.01, 'U'}, {0.001, 'R'},
      {1e-4, 'P'},  {1e-5, 'T'}, {1e-6, 'Q'},   {1e-9, 'Q'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bandCode(c.rate), c.band) << c.rate;
  }
}

TEST(StreamCodes, OrientationIsAWordOfTheChannelsName) {
  struct Case {
    const char* name;
    char orientation;
  };
  // The match ignores case and takes whole words, split at a space, a hyphen or a slash: "ud-1"
  // gives 'Z', while "UDX" and "NSEW" give 0, the value for no orientation. With two such words
  // the first wins, so "EW/NS" is 'E'.
  const Case cases[] = {
      {"UD", 'Z'},     {"ud-1", 'Z'}, {"Vertical", 'Z'}, {"NS", 'N'}, {"north", 'N'},
      {"CH2 EW", 'E'}, {"East", 'E'}, {"Z", 'Z'},        {"AUX4", 0}, {"UDX", 0},
      {"", 0},         {"NSEW", 0},   {"EW/NS", 'E'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orientationOf(c.name), c.orientation) << c.name;
  }
}

TEST(StreamCodes, DefaultChannelCodesFromRateAndNames) {
  struct Case {
    const char* what;
    std::optional<double> rate;
    std::vector<std::string> names;
    ChannelCodes codes;
  };
  // A code is the band of the rate, then 'H' and the orientation, or 'Y' and the channel's
  // position counted from 1. At 1.0 the second "UD" finds 'Z' taken and becomes "LY2". Without a
  // rate the band is 'Q', and channels past the end of the names are numbered like unnamed ones.
  const Case cases[] = {
      {"three orientations and two others",
       100.0,
       {"UD", "NS", "EW", "AUX4", "AUX5"},
       {"HHZ", "HHN", "HHE", "HY4", "HY5"}},
      {"an orientation taken twice keeps the first",
       1.0,
       {"UD", "UD", "NS", "NS", "EW"},
       {"LHZ", "LY2", "LHN", "LY4", "LHE"}},
      {"no usable rate",
       std::nullopt,
       {"UD", "NS", "EW", "", ""},
       {"QHZ", "QHN", "QHE", "QY4", "QY5"}},
      {"fewer names than channels", 200.0, {"EW"}, {"HHE", "HY2", "HY3", "HY4", "HY5"}},
      {"a number the name would also say",
       100.0,
       {"A", "B", "C", "D", "N"},
       {"HY1", "HY2", "HY3", "HY4", "HHN"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(defaultChannelCodes(c.rate, c.names), c.codes);
  }
  const std::vector<std::string> names{"UD", "NS", "EW", "", ""};
  // The sensor kind changes the band letter of the numbered channels too: at the same rate "HHZ"
  // becomes "EHZ" and "HY4" becomes "EY4".
  EXPECT_EQ(defaultChannelCodes(100.0, names, SensorKind::shortPeriod),
            (ChannelCodes{"EHZ", "EHN", "EHE", "EY4", "EY5"}));
  // Codes given beside empty ones: the empty ones take their defaults.
  const ChannelCodes defaults = defaultChannelCodes(100.0, names);
  // Only an empty string counts as not given; "-" is kept as it stands.
  EXPECT_EQ(channelCodesFor(ChannelCodes{"", "XX1", "", "-", ""}, defaults),
            (ChannelCodes{"HHZ", "XX1", "HHE", "-", "HY5"}));
  EXPECT_EQ(channelCodesFor(std::nullopt, defaults), defaults);
}

TEST(StreamCodes, CodesAreCheckedAsSeedDefinesThem) {
  using Check = void (*)(const std::string&, const std::string&);
  struct Case {
    const char* what;
    // The four checks share one signature and report by throwing, so a plain function pointer lets
    // one table drive them all.
    Check check;
    const char* code;
    bool valid;
  };
  // Lengths are tried at and past their limits: a station of one or five characters passes, of
  // none or six fails. Only the location may be empty.
  const Case cases[] = {
      {"network", checkNetworkCode, "ZN", true},    {"network", checkNetworkCode, "Z", false},
      {"network", checkNetworkCode, "ZNX", false},  {"network", checkNetworkCode, "zn", false},
      {"station", checkStationCode, "ST001", true}, {"station", checkStationCode, "1", true},
      {"station", checkStationCode, "", false},     {"station", checkStationCode, "ST0012", false},
      {"station", checkStationCode, "S-1", false},  {"location", checkLocationCode, "", true},
      {"location", checkLocationCode, "00", true},  {"location", checkLocationCode, "000", false},
      {"channel", checkChannelCode, "HHZ", true},   {"channel", checkChannelCode, "HH", false},
      {"channel", checkChannelCode, "HHZ1", false}, {"channel", checkChannelCode, "HH z", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " \"" + c.code + "\"");
    if (c.valid) {
      EXPECT_NO_THROW(c.check("table.csv", c.code));
      continue;
    }
    // A try block instead of EXPECT_THROW, because the file and the message of the error are
    // examined as well.
    try {
      c.check("table.csv", c.code);
      ADD_FAILURE() << "accepted";
    } catch (const ToolError& error) {
      EXPECT_EQ(error.file(), "table.csv");
      // The label `what` is also part of the expected message, such as "the network code", so
      // rewording a label in the table changes what is tested.
      EXPECT_NE(std::string(error.what()).find("the " + std::string(c.what) + " code"),
                std::string::npos)
          << error.what();
    }
  }
  // On a command line a code that is none is a usage error, not a recording's fault.
  EXPECT_THROW(checkCommandLineCodes(std::string("Z"), std::nullopt, std::nullopt, std::nullopt),
               UsageError);
  // Codes not given are skipped, and an empty location given on purpose is accepted.
  EXPECT_NO_THROW(checkCommandLineCodes(std::nullopt, std::string("ST01"), std::string(""),
                                        ChannelCodes{"HHZ", "HHN", "HHE", "HH4", "HH5"}));
}

}  // namespace
}  // namespace zarn::sdtool::testing
