// `zarnsd info --json` and `zarnsd check` on recordings made by the fixture writer, against
// values worked out by hand for those headers.
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "sd_fixture.h"
#include "zarnsd_run.h"

namespace zarn::sdtool::testing {
namespace {

namespace fx = fixture;
using Json = nlohmann::json;

// Values that the host receives in another form than stored, or that strain the output, such as
// the comma in the last name. Two tests share them and expect numbers worked out from them, so a
// change here touches both.
fx::SdFields unusualFields() {
  fx::SdFields fields;
  fields.sampleRate = 250.0f;
  fields.startTime = -5;
  fields.instrumentNumber = 0;
  fields.names = {"UD", "", "X1", "AUX4", "a,b"};
  fields.gain = {1.0f, -10.0f, 1.5f, 3.3f, 0.0f};
  fields.scale = {1.0f, 0.5f, 0.25f, 2.0f, 0.001f};
  fields.latitude = -33.75f;
  fields.longitude = 30.5f;
  fields.elevation = 12345.0f;
  fields.comment = "ABC";
  return fields;
}

TEST(ZarnsdInfo, JsonCarriesWhatTheHostReceives) {
  fx::TempDir dir;
  const auto file = dir / "unusual.sd";
  // The record start at 1025, 4001 records of 15 bytes and the 7 extra bytes make 61047 bytes in
  // all.
  fx::writeBytes(file, fx::makeFile(unusualFields(), fx::makeRecords(4001, 3), 7));
  const RunResult run = runZarnsd({"info", "--json", file.string()}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Json all = Json::parse(run.out);
  ASSERT_EQ(all.size(), 1u);
  const Json& info = all[0];
  EXPECT_EQ(info["sampleRate"], 250.0);
  EXPECT_EQ(info["startTime"]["stored"], -5);
  // A negative time reaches the host as 0, while the UTC text follows the stored value: -5 is five
  // seconds before 1970 began.
  EXPECT_EQ(info["startTime"]["host"], 0);
  EXPECT_EQ(info["startTime"]["utcFromUnixSeconds"], "1969-12-31T23:59:55Z");
  EXPECT_EQ(info["instrumentNumber"]["stored"], 0);
  EXPECT_EQ(info["instrumentNumber"]["host"], 100);
  EXPECT_EQ(info["instrumentId"], "100");
  EXPECT_EQ(info["channelCount"], 5);
  EXPECT_EQ(info["latitude"]["degrees"], -33.75);
  EXPECT_EQ(info["latitude"]["degMin"], -3345.0);
  EXPECT_EQ(info["longitude"]["degMin"], 3030.0);
  EXPECT_EQ(info["elevation"]["stored"], 12345.0);
  // The host gets the stored value divided by 100. The JSON number is narrowed to float first,
  // because 123.45 as a double isn't equal to 123.45f; the values compared as doubles above have
  // exact binary forms.
  EXPECT_EQ(info["elevation"]["host"].get<float>(), 123.45f);
  EXPECT_EQ(info["comment"], "ABC");
  EXPECT_EQ(info["dataOffset"], 1025);
  EXPECT_EQ(info["fileSize"], 1025 + 4001 * 15 + 7);
  EXPECT_EQ(info["recordCount"], 4001);
  EXPECT_EQ(info["ignoredBytes"], 7);
  EXPECT_EQ(info["verdict"]["imports"], true);
  EXPECT_EQ(info["verdict"]["text"], "imported with 4001 records, 7 trailing bytes ignored");
  EXPECT_EQ(info["durationSeconds"], 4001 / 250.0);

  // What the host should get for one channel. The packed gain is hexadecimal text in the JSON, so
  // it is held as text, and the numerator and denominator repeat it in plain numbers.
  struct Expected {
    const char* name;
    float scale;
    const char* packed;
    int numerator;
    int denominator;
  };
  // The stored gains 1, -10, 1.5, 3.3 and 0 become 1/1, 1/10, 3/2, 33/10 and 1/1, so a negative
  // gain divides and a zero one counts as 1. In 0x800A0021 the low half 0x21 is 33 and the 0x0A
  // above it is 10.
  const Expected channels[] = {{"UD", 1.0f, "0x80010001", 1, 1},
                               {"UNKNOWN", 0.5f, "0x800A0001", 1, 10},
                               {"X1", 0.25f, "0x80020003", 3, 2},
                               {"AUX4", 2.0f, "0x800A0021", 33, 10},
                               {"a,b", 0.001f, "0x80010001", 1, 1}};
  ASSERT_EQ(info["channels"].size(), 5u);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i + 1);
    const Json& channel = info["channels"][i];
    EXPECT_EQ(channel["number"], i + 1);
    EXPECT_EQ(channel["name"], channels[i].name);
    EXPECT_EQ(channel["scale"].get<float>(), channels[i].scale);
    EXPECT_EQ(channel["hostGain"]["packed"], channels[i].packed);
    EXPECT_EQ(channel["hostGain"]["numerator"], channels[i].numerator);
    EXPECT_EQ(channel["hostGain"]["denominator"], channels[i].denominator);
  }
}

// The missing file sits between two readable ones, which shows that an error neither ends the run
// nor moves the later results.
TEST(ZarnsdInfo, EveryReadableFileGetsAnObjectAndUnreadableOnesAnError) {
  fx::TempDir dir;
  fx::SdFields plain;
  plain.instrumentNumber = 250;
  fx::writeBytes(dir / "plain.sd", fx::makeFile(plain, fx::makeRecords(3, 1)));
  fx::SdFields shifted;
  shifted.instrumentNumber = 150;
  const auto bareHeader = fx::makeHeader(shifted);
  fx::writeBytes(dir / "empty.sd1", {bareHeader.begin(), bareHeader.end()});
  const RunResult run = runZarnsd({"info", "--json", (dir / "plain.sd").string(),
                                   (dir / "missing.sd").string(), (dir / "empty.sd1").string()},
                                  dir.path());
  // One unreadable input is enough for exit code 1, although the JSON is still complete and the
  // error goes to stderr as well.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "zarnsd: " + (dir / "missing.sd").string() + ": unreadable: no such file\n");
  const Json all = Json::parse(run.out);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["dataOffset"], 1024);
  EXPECT_EQ(all[0]["recordCount"], 3);
  // The unreadable input keeps its place, with its name and verdict.
  EXPECT_EQ(all[1],
            (Json{{"file", (dir / "missing.sd").string()},
                  {"verdict", {{"imports", false}, {"text", "unreadable: no such file"}}}}));
  // A bare header with the shifted layout: the record start lies past the end.
  EXPECT_EQ(all[2]["dataOffset"], 1025);
  // The 1024 bytes less the offset of 1025 leave -1, which has to come out as no records and no
  // ignored bytes, not wrap round to a huge unsigned count.
  EXPECT_EQ(all[2]["recordCount"], 0);
  EXPECT_EQ(all[2]["ignoredBytes"], 0);
}

TEST(ZarnsdInfo, NonFiniteHeaderFloatsBecomeNullAndTextIsEscaped) {
  fx::TempDir dir;
  fx::SdFields fields;
  fields.sampleRate = std::numeric_limits<float>::quiet_NaN();
  // 0xFF can't occur in UTF-8, so it would make the JSON unparsable if it were written as it is.
  // The Q ends the hex escape, as it is no hex digit.
  fields.names[0] = std::string("\x01\xFFQ");
  fields.comment = "tab\there";
  fx::writeBytes(dir / "odd.sd", fx::makeFile(fields, fx::makeRecords(2, 1)));
  const RunResult run = runZarnsd({"info", "--json", (dir / "odd.sd").string()}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Json info = Json::parse(run.out)[0];
  // JSON has no NaN, so the rate is written as null, and so is the duration, which is computed
  // from it.
  EXPECT_TRUE(info["sampleRate"].is_null());
  EXPECT_TRUE(info["durationSeconds"].is_null());
  // The backslash is part of the parsed string: the tool spells the byte out as \x01 itself, where
  // a plain JSON escape would have parsed back to the raw byte.
  EXPECT_EQ(info["channels"][0]["name"], "\\x01\\xFFQ");
  EXPECT_EQ(info["comment"], "tab\\x09here");
}

TEST(ZarnsdInfo, JsonSurvivesAnyFileNameAndPrintsTheShortestNumbers) {
  fx::TempDir dir;
  fx::SdFields fields;
  // Its shortest decimal is 13.438415; a printer that is not always shortest adds digits.
  fields.scale = {13.438415f, 0.1f, 1e-7f, 3.0e38f, 1.0f};
  const std::vector<std::uint8_t> bytes = fx::makeFile(fields, fx::makeRecords(2, 1));
  // The literal is split because a hex escape takes every hex digit that follows, so \xDFe would
  // be read as one number. The lone 0xDF makes the name invalid as UTF-8.
  const std::string latin1 =
      "Stra\xDF"
      "e.sd";
  const std::string utf8 =
      "Gr\xC3\xBC\xC3\x9F"
      "e_\xE7\xAB\x99.sd";
  const std::string control = "tab\there.sd";
  for (const std::string& name : {latin1, utf8, control}) {
    fx::writeBytes(dir / name, bytes);
  }
  const RunResult run = runZarnsd(
      {"info", "--json", (dir / latin1).string(), (dir / utf8).string(), (dir / control).string()},
      dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Json all = Json::parse(run.out);
  ASSERT_EQ(all.size(), 3u);
  const std::string folder = dir.path().string() + "/";
  EXPECT_EQ(all[0]["file"], folder + "Stra\\xDFe.sd");
  EXPECT_EQ(all[1]["file"], folder + utf8);
  EXPECT_EQ(all[2]["file"], folder + "tab\\x09here.sd");
  // Searches the raw text, because parsing would hide how many digits were printed. The comma in
  // each pattern marks the end of the number, so 0.1 followed by more digits doesn't match.
  for (const char* number :
       {"\"scale\": 13.438415,", "\"scale\": 0.1,", "\"scale\": 1e-07,", "\"scale\": 3e+38,"}) {
    EXPECT_NE(run.out.find(number), std::string::npos) << number;
  }
}

// The host receives a stored -0.0 as -0.0: JSON says so, as a float a parser keeps the sign of
// ("-0" would read back as the integer 0).
TEST(ZarnsdInfo, JsonKeepsTheSignOfANegativeZero) {
  fx::TempDir dir;
  fx::SdFields fields;
  fields.sampleRate = -0.0f;
  fields.scale = {-0.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  fields.gain = {-0.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  fields.elevation = -0.0f;
  const auto file = dir / "zeros.sd";
  fx::writeBytes(file, fx::makeFile(fields, fx::makeRecords(2, 1)));
  const RunResult run = runZarnsd({"info", "--json", file.string()}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* text : {"\"sampleRate\": -0.0,", "\"scale\": -0.0,", "\"gain\": -0.0,",
                           "\"stored\": -0.0,", "\"host\": -0.0"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text;
  }
  const Json info = Json::parse(run.out).at(0);
  for (const Json& value :
       {info["sampleRate"], info["channels"][0]["scale"], info["channels"][0]["gain"],
        info["elevation"]["stored"], info["elevation"]["host"]}) {
    ASSERT_TRUE(value.is_number_float()) << value;
    // -0.0 == 0.0 holds, so a plain comparison could not tell them apart; the sign bit can.
    EXPECT_TRUE(std::signbit(value.get<double>())) << value;
  }
}

TEST(ZarnsdInfo, ACommentLongerThanTheHostTakesIsSaidToBeCut) {
  fx::TempDir dir;
  fx::SdFields fields;
  fields.comment = std::string(64, 'a') + "BEYOND";
  fx::writeBytes(dir / "long.sd", fx::makeFile(fields, fx::makeRecords(2, 1)));
  const RunResult text = runZarnsd({"info", (dir / "long.sd").string()}, dir.path());
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("(cut: the host receives the first 64 of the 70 stored bytes: " +
                          fields.comment + ")"),
            std::string::npos)
      << text.out;
  const Json info =
      Json::parse(runZarnsd({"info", "--json", (dir / "long.sd").string()}, dir.path()).out)[0];
  EXPECT_EQ(info["comment"], std::string(64, 'a'));
  EXPECT_EQ(info["storedComment"]["text"], fields.comment);
  EXPECT_EQ(info["storedComment"]["cut"], true);

  // Exactly 64 bytes still fit, so the note about a cut must not appear.
  fields.comment = std::string(64, 'a');
  fx::writeBytes(dir / "fits.sd", fx::makeFile(fields, fx::makeRecords(2, 1)));
  EXPECT_EQ(runZarnsd({"info", (dir / "fits.sd").string()}, dir.path()).out.find("(cut:"),
            std::string::npos);
}

TEST(ZarnsdInfo, TextNamesTheCorrectedValues) {
  fx::TempDir dir;
  fx::writeBytes(dir / "u.sd", fx::makeFile(unusualFields(), fx::makeRecords(10, 2), 3));
  const RunResult run = runZarnsd({"info", (dir / "u.sd").string()}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Each text comes from a value in unusualFields, the 3 extra bytes or the 10 records, which last
  // 10 / 250 = 0.04 seconds. The runs of spaces are part of the column layout.
  for (const char* expected :
       {"instrument number  0 (read as 100)", "the host receives 0", "-3345 DDDMM.mmmm",
        "0x800A0021 (33/10)", "records            10 (0.04 s)", "ignored bytes      3"}) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  }
}

// One recording and what check should say of it. The label names both the file and the trace, and
// verdict leaves out the path and newline that the test adds.
struct CheckCase {
  const char* label;
  std::vector<std::uint8_t> bytes;
  bool imports;
  std::string verdict;
};

// The count is signed, so -1 can be stored and has to be reported as -1 and not 255.
std::vector<std::uint8_t> withChannelCount(std::int8_t count) {
  fx::SdFields fields;
  fields.channelCount = count;
  return fx::makeFile(fields, fx::makeRecords(5, 1));
}

std::vector<CheckCase> checkCases() {
  fx::SdFields shifted;
  shifted.instrumentNumber = 1999;
  std::vector<std::uint8_t> shortFile = fx::makeFile(fx::SdFields{}, {});
  shortFile.resize(1000);
  // The 14 trailing bytes of the second case are one short of a 15-byte record, so a reader that
  // started one byte early would count 21 records and no remainder.
  return {
      {"good", fx::makeFile(fx::SdFields{}, fx::makeRecords(4001, 1)), true,
       "imported with 4001 records"},
      {"shifted", fx::makeFile(shifted, fx::makeRecords(20, 1), 14), true,
       "imported with 20 records, 14 trailing bytes ignored"},
      {"one trailing byte", fx::makeFile(fx::SdFields{}, fx::makeRecords(2, 1), 1), true,
       "imported with 2 records, 1 trailing byte ignored"},
      {"three", withChannelCount(3), false, "refused for its channel count 3 (***ChanNum:3)"},
      {"negative", withChannelCount(-1), false, "refused for its channel count -1 (***ChanNum:-1)"},
      {"short", shortFile, false, "unreadable: 1000 bytes, shorter than the 1024-byte header"},
  };
}

TEST(ZarnsdCheck, OneVerdictPerFileAndExitStatusForEachAlone) {
  fx::TempDir dir;
  for (const CheckCase& c : checkCases()) {
    SCOPED_TRACE(c.label);
    const auto file = dir / (std::string(c.label) + ".sd");
    fx::writeBytes(file, c.bytes);
    const RunResult run = runZarnsd({"check", file.string()}, dir.path());
    EXPECT_EQ(run.out, file.string() + ": " + c.verdict + "\n");
    EXPECT_EQ(run.exitCode, c.imports ? 0 : 1);
  }
}

TEST(ZarnsdCheck, AnyFileThatWouldNotImportFailsTheWholeRun) {
  fx::TempDir dir;
  fx::writeBytes(dir / "good.sd", fx::makeFile(fx::SdFields{}, fx::makeRecords(1, 1)));
  const RunResult run =
      runZarnsd({"check", (dir / "good.sd").string(), (dir / "gone.sd").string()}, dir.path());
  EXPECT_EQ(run.exitCode, 1);
  // The verdicts keep the order of the arguments, and the unreadable file is reported on standard
  // output along with the good one.
  EXPECT_EQ(run.out, (dir / "good.sd").string() + ": imported with 1 record\n" +
                         (dir / "gone.sd").string() + ": unreadable: no such file\n");
}

TEST(ZarnsdCommandLine, EveryCommandHasHelpWithAnExampleAndTheToolAVersion) {
  fx::TempDir dir;
  for (const char* command : {"info", "check", "header", "export", "plot", "gen"}) {
    SCOPED_TRACE(command);
    const RunResult run = runZarnsd({command, "--help"}, dir.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("Example"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(std::string("zarnsd ") + command), std::string::npos);
  }
  const RunResult version = runZarnsd({"--version"}, dir.path());
  EXPECT_EQ(version.exitCode, 0);
  // Only the prefix is checked, so a new version number doesn't break the test.
  EXPECT_EQ(version.out.rfind("zarnsd ", 0), 0u) << version.out;
}

}  // namespace
}  // namespace zarn::sdtool::testing
