// The stream facts read from the SD header alone are the values the host receives: the
// header report, which reads them from the host's header the plug-in builds, says the same.
#include "card/stream_facts.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "card/header_report.h"
#include "sd_fixture.h"

namespace zarn::sdtool::testing {
namespace {

namespace fx = fixture;

// The label is only for the failure trace. The other three members overwrite the defaults of
// SdFields, so the cases differ in nothing but instrument number, rate and names.
struct NamingCase {
  const char* label;
  std::int16_t instrumentNumber;
  float sampleRate;
  std::array<std::string, zarn_head::kChannels> names;
};

// Each case goes through one inspectRecording, and its facts feed both streamFacts and
// reportHeader, so a difference can only come from how these two derive their values.
TEST(StreamFacts, AreTheValuesOfTheHostsHeader) {
  const NamingCase cases[] = {
      {"plain names", 201, 100.0f, {"UD", "NS", "EW", "AUX4", "AUX5"}},
      {"empty names and instrument 0", 0, 250.0f, {"", "", "", "", ""}},
      {"full six bytes, blanks, a zero inside",
       -7,
       0.5f,
       {"ABCDEF", "  X  ", std::string("A\0B", 3), " ", std::string("\xE9t\xE9", 3)}},
      {"a negative rate and the largest number", 32767, -1.0f, {"Z", "N", "E", "1", "2"}},
  };
  fx::TempDir dir;
  for (const NamingCase& c : cases) {
    SCOPED_TRACE(c.label);
    fx::SdFields fields;
    fields.instrumentNumber = c.instrumentNumber;
    fields.sampleRate = c.sampleRate;
    fields.names = c.names;
    const auto path = dir / "n.sd";
    fx::writeBytes(path, fx::makeFile(fields, fx::makeRecords(3, 1)));
    const RecordingFacts facts = inspectRecording(path.string());
    const StreamFacts streams = streamFacts(facts);
    const HeaderReport report = reportHeader(facts);
    // Compared as bits, so that even a difference between 0 and -0, which float equality would let
    // pass, fails.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(streams.sampleRate),
              std::bit_cast<std::uint32_t>(report.sampleRate));
    EXPECT_EQ(streams.instrumentNumber, report.hostInstrumentNumber);
    // A number of zero or below becomes 100: the cases 0 and -7 both give 100, while 201 and 32767
    // pass unchanged. Agreement with the report alone would not show this.
    EXPECT_EQ(streams.instrumentNumber, c.instrumentNumber <= 0 ? 100 : c.instrumentNumber);
    for (std::size_t k = 0; k < zarn_head::kChannels; ++k) {
      EXPECT_EQ(streams.channelNames[k], report.channels[k].name) << k;
    }
  }
}

}  // namespace
}  // namespace zarn::sdtool::testing
