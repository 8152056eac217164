// `zarnsd gen`: the header carries the options, the content is what was asked for, noise is
// reproducible from its seed, and the tool's own readers accept what it writes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <sstream>

#include <nlohmann/json.hpp>

#include "sd_fixture.h"
#include "zarnsd_run.h"

namespace zarn::sdtool::testing {
namespace {

namespace fx = fixture;
using Json = nlohmann::json;

// The CSV export as rows of floats, the time column left out.
std::vector<std::vector<float>> exportedRows(const fx::TempDir& dir, const std::string& sd) {
  const auto csvPath = dir / "gen.csv";
  const RunResult run = runZarnsd({"export", sd, "-f", "csv", "-o", csvPath.string()}, dir.path());
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so compiles only in void
  // functions. A failed export is recorded here and the code goes on to parse whatever the CSV
  // holds.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::istringstream csv(readFile(csvPath));
  std::string line;
  std::getline(csv, line);
  std::vector<std::vector<float>> rows;
  while (std::getline(csv, line)) {
    std::vector<float> row;
    std::istringstream fields(line);
    std::string field;
    // Reads the time field up to the first comma into field and drops it; the loop below then sees
    // only the channel values.
    std::getline(fields, field, ',');
    while (std::getline(fields, field, ',')) {
      row.push_back(std::strtof(field.c_str(), nullptr));
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(ZarnsdGen, HeaderFieldsComeFromTheOptions) {
  fx::TempDir dir;
  const std::string file = (dir / "g.sd1").string();
  // -33.75 and the -10 inside the gain list start with a minus, so the command line has to take
  // them as values and not as options.
  const RunResult gen = runZarnsd({"gen",        "-o",          file,       "--instrument",
                                   "150",        "--rate",      "50",       "--start",
                                   "1600000000", "--records",   "123",      "--trailing-bytes",
                                   "5",          "--scale",     "1",        "2",
                                   "3",          "4",           "5",        "--gain",
                                   "1",          "10",          "0.5",      "-10",
                                   "1.5",        "--names",     "A",        "B",
                                   "C",          "D",           "E",        "--latitude",
                                   "-33.75",     "--longitude", "30.5",     "--elevation",
                                   "12345",      "--comment",   "field day"},
                                  dir.path());
  ASSERT_EQ(gen.exitCode, 0) << gen.err;
  const RunResult info = runZarnsd({"info", "--json", file}, dir.path());
  ASSERT_EQ(info.exitCode, 0) << info.err;
  const Json header = Json::parse(info.out)[0];
  EXPECT_EQ(header["instrumentNumber"]["stored"], 150);
  EXPECT_EQ(header["dataOffset"], 1025);
  EXPECT_EQ(header["sampleRate"], 50.0);
  EXPECT_EQ(header["startTime"]["utcFromUnixSeconds"], "2020-09-13T12:26:40Z");
  EXPECT_EQ(header["recordCount"], 123);
  EXPECT_EQ(header["ignoredBytes"], 5);
  // Instrument 150 puts the records at 1025; 123 records of 15 bytes take 1845, and 5 trailing
  // bytes bring the size to 2875.
  EXPECT_EQ(header["fileSize"], 1025 + 123 * 15 + 5);
  // Degrees times 100 plus minutes, with the sign kept: 33.75 is 33 degrees 45 minutes, so 3345,
  // and 30.5 gives 3030.
  EXPECT_EQ(header["latitude"]["degMin"], -3345.0);
  EXPECT_EQ(header["longitude"]["degMin"], 3030.0);
  EXPECT_EQ(header["comment"], "field day");
  const char* names[] = {"A", "B", "C", "D", "E"};
  // The low 16 bits hold the numerator and the bits above, less the set top bit, the denominator:
  // 10 is 10/1, or 0x8001000A, and 1.5 is 3/2, or 0x80020003. The stored -10 comes out as 1/10.
  const char* gains[] = {"0x80010001", "0x8001000A", "0x80020001", "0x800A0001", "0x80020003"};
  for (int ch = 0; ch < 5; ++ch) {
    EXPECT_EQ(header["channels"][ch]["name"], names[ch]);
    EXPECT_EQ(header["channels"][ch]["scale"], ch + 1.0);
    EXPECT_EQ(header["channels"][ch]["hostGain"]["packed"], gains[ch]);
  }
  const RunResult check = runZarnsd({"check", file}, dir.path());
  EXPECT_EQ(check.out, file + ": imported with 123 records, 5 trailing bytes ignored\n");
}

TEST(ZarnsdGen, ImpulsesOncePerSecondAlternatingBetweenChannels) {
  fx::TempDir dir;
  const std::string file = (dir / "i.sd").string();
  ASSERT_EQ(runZarnsd({"gen", "-o", file, "--content", "impulse", "--rate", "10", "--records", "35",
                       "--amplitude", "1000", "--scale", "1", "1", "1", "1", "0.5"},
                      dir.path())
                .exitCode,
            0);
  const auto rows = exportedRows(dir, file);
  ASSERT_EQ(rows.size(), 35u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (int ch = 0; ch < 5; ++ch) {
      const float scale = ch == 4 ? 0.5f : 1.0f;
      // At 10 records a second the impulses fall on rows 0, 10, 20 and 30, positive where ch is
      // even and negative where it is odd: row 20 holds -1000 for ch 1, row 21 holds 0 for all
      // five.
      const std::int32_t stored = i % 10 != 0 ? 0 : ch % 2 == 0 ? 1000 : -1000;
      EXPECT_EQ(rows[i][ch], fx::expectedSample(stored, scale)) << i << " " << ch;
    }
  }
}

TEST(ZarnsdGen, SineChannelsRunAtMultiplesOfTheFrequency) {
  fx::TempDir dir;
  const std::string file = (dir / "s.sd").string();
  // No --content is given, so this also pins the sine as the default. One second at 100 records a
  // second makes the 100 rows asserted below.
  ASSERT_EQ(
      runZarnsd({"gen", "-o", file, "--rate", "100", "--duration", "1", "--frequency", "1",
                 "--amplitude", "4000000", "--scale", "0.001", "0.001", "0.001", "0.001", "0.001"},
                dir.path())
          .exitCode,
      0);
  const auto rows = exportedRows(dir, file);
  ASSERT_EQ(rows.size(), 100u);
  for (std::size_t i = 0; i < rows.size(); i += 7) {
    for (int ch = 0; ch < 5; ++ch) {
      const double phase = 2.0 * std::numbers::pi * (ch + 1) * (static_cast<double>(i) / 100.0);
      // For row 7 and ch 0 the phase is 2 pi times 0.07, its sine about 0.42578, and the stored
      // count 1703117. The writer has to round to the nearest count too, or the exact comparison
      // fails.
      const auto stored = static_cast<std::int32_t>(std::lround(4000000.0 * std::sin(phase)));
      EXPECT_EQ(rows[i][ch], fx::expectedSample(stored, 0.001f)) << i << " " << ch;
    }
  }
}

TEST(ZarnsdGen, NoiseIsReproducibleFromItsSeedAndStaysWithinTheAmplitude) {
  fx::TempDir dir;
  const auto make = [&](const std::string& name, const std::string& seed) {
    const std::string file = (dir / name).string();
    EXPECT_EQ(runZarnsd({"gen", "-o", file, "--content", "noise", "--records", "3000", "--seed",
                         seed, "--amplitude", "500", "--scale", "1", "1", "1", "1", "1"},
                        dir.path())
                  .exitCode,
              0);
    return file;
  };
  const std::string first = make("a.sd", "7");
  const std::string again = make("b.sd", "7");
  const std::string other = make("c.sd", "8");
  // Whole files are compared, header included, so nothing in the header may depend on the run,
  // such as the current time.
  EXPECT_EQ(readFile(first), readFile(again));
  // Drops the first 1024 bytes so that the samples have to differ; a seed noted in the header
  // would not be enough.
  EXPECT_NE(readFile(first).substr(1024), readFile(other).substr(1024));
  const float bound = fx::expectedSample(500, 1.0f);
  // A file of zeros would meet the bound as well, so at least one sample has to be something else.
  bool sawNonZero = false;
  for (const auto& row : exportedRows(dir, first)) {
    for (float value : row) {
      ASSERT_LE(std::fabs(value), bound);
      sawNonZero = sawNonZero || value != 0.0f;
    }
  }
  EXPECT_TRUE(sawNonZero);
}

TEST(ZarnsdGen, RefusableAndFailingRequests) {
  fx::TempDir dir;
  const std::string refused = (dir / "r.sd").string();
  // gen writes a file with a channel count the host refuses and still exits with 0, which makes it
  // usable for producing bad input; the refusal comes from check.
  ASSERT_EQ(runZarnsd({"gen", "-o", refused, "--records", "3", "--channel-count", "3"}, dir.path())
                .exitCode,
            0);
  EXPECT_EQ(runZarnsd({"check", refused}, dir.path()).out,
            refused + ": refused for its channel count 3 (***ChanNum:3)\n");

  const std::string nowhere = (dir / "missing" / "x.sd").string();
  const RunResult unwritable = runZarnsd({"gen", "-o", nowhere, "--records", "3"}, dir.path());
  EXPECT_EQ(unwritable.exitCode, 1);
  EXPECT_EQ(unwritable.err.rfind("zarnsd: " + nowhere + ": cannot create the output", 0), 0u)
      << unwritable.err;

  // Counts past what the plug-in can hold and rates that give none are refused up front.
  const std::vector<std::vector<std::string>> impossible = {
      {"--records", "3000000000"},
      {"--duration", "1e300"},
      {"--rate", "1e30", "--duration", "1"},
  };
  for (const auto& options : impossible) {
    SCOPED_TRACE(options[1]);
    std::vector<std::string> arguments{"gen", "-o", (dir / "big.sd").string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const RunResult run = runZarnsd(arguments, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "big.sd"));
  }
  for (const char* rate : {"nan", "inf", "0", "-5"}) {
    SCOPED_TRACE(rate);
    const RunResult run =
        runZarnsd({"gen", "-o", (dir / "big.sd").string(), "--rate", rate}, dir.path());
    // A bad --rate value by itself exits with 2, whereas the impossible counts above exit with 1.
    EXPECT_EQ(run.exitCode, 2);
    // 0 and -5 are finite yet meet the same opening words, so the test pins the message only up to
    // there.
    EXPECT_EQ(run.err.rfind(std::string("zarnsd: --rate: ") + rate + " is not a finite number", 0),
              0u)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "big.sd"));
  }
}

}  // namespace
}  // namespace zarn::sdtool::testing
