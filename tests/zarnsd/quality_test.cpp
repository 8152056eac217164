// `zarnsd quality` and `scan --quality` on a generated card with planted faults: a dead
// span, a dead channel, a clipped event, spikes, a change of noise, a gap, a duplicate and a
// recording across midnight. Each planted fault's figures are worked out by hand from what
// was planted and checked in CSV and in JSON; the same card archived in both encodings gives
// the same figures for every day, less those of the samples an encoding does not keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sd_fixture.h"
#include "zarnsd_run.h"

namespace zarn::sdtool::testing {
namespace {

namespace fx = fixture;
namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::int32_t kMidnight = 1700006400;  // 2023-11-15T00:00:00Z, day 19676
constexpr std::int32_t kHour = 3600;
constexpr std::int32_t kHigh = 8388607;
constexpr std::int32_t kLow = -8388608;

// Every channel alternates +a, -a at 1 Hz (by the second of the day), so no noise makes a
// spike or a flat span and an hour's RMS about its mean is a exactly; faults are planted
// over it.
std::int32_t background(std::int32_t a, std::int64_t second) {
  return second % 2 == 0 ? a : -a;
}

// Channel 4: the noise changes from 60 to 30 at 06:00 and to 90 at 12:00.
std::int32_t noiseOfChannel4(std::int64_t second) {
  const std::int64_t hour = (second / kHour) % 24;
  return background(hour < 6 ? 60 : hour < 12 ? 30 : 90, second);
}

// Channel 1's event at 13:00: ten cycles of 4 samples up, 6 at the upper limit, 4 down and
// 6 at the lower limit: 60 samples at each limit in 20 runs of 6.
constexpr std::int64_t kEventStart = 13 * kHour;
constexpr std::int64_t kEventLength = 200;
std::int32_t eventSample(std::int64_t i) {
  const std::int64_t phase = i % 20;
  constexpr std::int32_t kRamp[] = {0, 2000000, 4000000, 6000000};
  if (phase < 4)
    return kRamp[phase];
  if (phase < 10)
    return kHigh;
  if (phase < 14)
    return -kRamp[phase - 10];
  return kLow;
}

// Channel 2's spikes at even seconds of 10:00, where the alternating neighbours' medians are
// -20 on both sides: heights 200000, 300000 and 500000.
const std::map<std::int64_t, std::int32_t> kSpikes{
    {10 * kHour + 100, 199980}, {10 * kHour + 400, -300020}, {10 * kHour + 900, 499980}};

// Channel 3 holds 7 from 02:00 to 08:00 (21600 samples, over a joint of recordings).
constexpr std::int64_t kDeadFrom = 2 * kHour;
constexpr std::int64_t kDeadTo = 8 * kHour;

fx::Record plantedRecord(std::int64_t second) {
  const std::int64_t inDay = second % (24 * kHour);
  fx::Record record{background(20, second), background(20, second), background(20, second),
                    noiseOfChannel4(second), 0};
  if (second < 24 * kHour && inDay >= kEventStart && inDay < kEventStart + kEventLength) {
    record[0] = eventSample(inDay - kEventStart);
  }
  if (const auto spike = kSpikes.find(second); spike != kSpikes.end()) {
    record[1] = spike->second;
  }
  if (second >= kDeadFrom && second < kDeadTo) {
    record[2] = 7;
  }
  return record;  // channel 5 is dead: 0 throughout
}

// Seconds from midnight: [00,04) [04,08) [08,12) [12,16) [16,18:30), a gap of an hour, then
// [19:30, 01:00 the next day); a copy of [08,12) under backup/.
struct Planted {
  const char* name;
  std::int64_t from;
  std::int64_t to;
};
const Planted kRecordings[] = {
    {"R1.sd", 0, 4 * kHour},
    {"R2.sd", 4 * kHour, 8 * kHour},
    {"R3.sd", 8 * kHour, 12 * kHour},
    {"R4.sd", 12 * kHour, 16 * kHour},
    {"R5.sd", 16 * kHour, 18 * kHour + 1800},
    {"R6.sd", 19 * kHour + 1800, 25 * kHour},
};

void writeCard(const fs::path& card) {
  fs::create_directories(card / "backup");
  for (const Planted& planted : kRecordings) {
    fx::SdFields fields;
    fields.sampleRate = 1.0f;
    fields.instrumentNumber = 150;
    fields.startTime = kMidnight + static_cast<std::int32_t>(planted.from);
    std::vector<fx::Record> records;
    for (std::int64_t second = planted.from; second < planted.to; ++second) {
      records.push_back(plantedRecord(second));
    }
    fx::writeBytes(card / planted.name, fx::makeFile(fields, records));
  }
  fs::copy_file(card / "R3.sd", card / "backup" / "R3.sd");
}

Json runJson(const std::vector<std::string>& arguments, const fs::path& dir) {
  const RunResult run = runZarnsd(arguments, dir);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return Json::parse(run.out);
}

// CSV rows by their first cells (instrument, channel, date), each a map of header to cell.
using CsvRow = std::map<std::string, std::string>;
std::vector<CsvRow> parseCsv(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> header;
  std::vector<CsvRow> rows;
  while (std::getline(in, line)) {
    std::vector<std::string> cells(1);
    for (const char c : line) {
      if (c == ',') {
        cells.emplace_back();
      } else {
        cells.back().push_back(c);
      }
    }
    if (header.empty()) {
      header = cells;
      continue;
    }
    CsvRow row;
    for (std::size_t i = 0; i < header.size() && i < cells.size(); ++i) {
      row[header[i].substr(0, header[i].find(" ["))] = cells[i];
    }
    rows.push_back(row);
  }
  return rows;
}

struct Expected {
  int channel;  // 1..5
  const char* field;
  double value;
};

// Day 19676 of instrument 150, by hand from what was planted.
const Expected kPlantedFigures[] = {
    // The gap 18:30-19:30 in every channel; the duplicate adds nothing.
    {1, "gaps", 1},
    {1, "gap_time", 3600},
    {1, "availability", 100.0 * (86400 - 3600) / 86400},
    {1, "overlaps", 0},
    {1, "samples", 86400 - 3600},
    {1, "full_hours", 22},
    // The clipped event.
    {1, "clipped_high", 60},
    {1, "clipped_low", 60},
    {1, "clipped_runs", 20},
    {1, "longest_clipped_run", 6},
    {1, "max_count", kHigh},
    {1, "min_count", kLow},
    {1, "spikes", 0},
    {1, "flat_spans", 0},
    // The spikes.
    {2, "spikes", 3},
    {2, "largest_spike", 500000},
    {2, "clipped_high", 0},
    {2, "max_count", 499980},
    {2, "min_count", -300020},
    // The dead span across the joint of R1 and R2.
    {3, "flat_spans", 1},
    {3, "flat_samples", 21600},
    {3, "flat_time", 21600},
    {3, "longest_flat", 21600},
    {3, "spikes", 0},
    // The noise change: the quietest full hour is the first at 30.
    {4, "noise_rms", 30},
    {4, "noise_hour", 6},
    {4, "flat_spans", 0},
    {4, "spikes", 0},
    // The dead channel: flat in each stretch the gap leaves.
    {5, "flat_spans", 2},
    {5, "flat_samples", 86400 - 3600},
    {5, "flat_time", 86400 - 3600},
    {5, "longest_flat", 18 * kHour + 1800},
    {5, "noise_rms", 0},
};

TEST(ZarnsdQuality, ThePlantedFaultsGiveTheirFiguresInCsvAndJson) {
  fx::TempDir dir;
  writeCard(dir / "card");
  const Json json = runJson({"quality", "--json", (dir / "card").string()}, dir.path());
  const RunResult csvRun = runZarnsd({"quality", "-f", "csv", (dir / "card").string()}, dir.path());
  ASSERT_EQ(csvRun.exitCode, 0) << csvRun.err;
  const std::vector<CsvRow> csv = parseCsv(csvRun.out);

  EXPECT_EQ(json["source"], "card");
  // Five channels on each of two days (R6 runs past midnight).
  ASSERT_EQ(json["channel_days"].size(), 10u);
  ASSERT_EQ(csv.size(), 10u);
  EXPECT_EQ(json["units"]["gap_time"], "s");
  for (const Expected& expected : kPlantedFigures) {
    SCOPED_TRACE(std::string("channel ") + std::to_string(expected.channel) + " " + expected.field);
    const auto index = static_cast<std::size_t>(expected.channel - 1);
    const Json& day = json["channel_days"][index];
    ASSERT_EQ(day["instrument"], 150);
    ASSERT_EQ(day["channel"], expected.channel);
    ASSERT_EQ(day["date"], "2023-11-15");
    EXPECT_EQ(day[expected.field].get<double>(), expected.value);
    const CsvRow& row = csv[index];
    ASSERT_EQ(row.at("channel"), std::to_string(expected.channel));
    EXPECT_EQ(std::stod(row.at(expected.field)), expected.value);
  }
  // The host's values of the clipped samples, the float32 itself.
  const Json& ud = json["channel_days"][0];
  EXPECT_EQ(ud["max_value"].get<double>(), fx::expectedSample(kHigh, 1.0f));
  EXPECT_EQ(ud["min_value"].get<double>(), fx::expectedSample(kLow, 1.0f));
  // The next day holds R6's last hour only.
  const Json& next = json["channel_days"][5];
  EXPECT_EQ(next["date"], "2023-11-16");
  EXPECT_EQ(next["samples"], 3600);
  EXPECT_EQ(next["gap_time"], 82800);
}

TEST(ZarnsdQuality, TheTableNamesEveryFigureWithItsUnitAndSaysWhatWasRead) {
  fx::TempDir dir;
  writeCard(dir / "card");
  const RunResult run = runZarnsd({"quality", (dir / "card").string()}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Quality of a card: 7 recordings: 10 channel-days"), std::string::npos)
      << run.out;
  for (const char* heading : {"flat_time", "[s]", "noise_rms", "[counts]", "[host units]"}) {
    EXPECT_NE(run.out.find(heading), std::string::npos) << heading;
  }
  EXPECT_NE(run.out.find("150         3        EW"), std::string::npos) << run.out;
}

// Card figures by channel name, archive figures by channel code.
const std::map<std::string, std::string> kCodeOfChannel{
    {"UD", "HHZ"}, {"NS", "HHN"}, {"EW", "HHE"}, {"AUX4", "HY4"}, {"AUX5", "HY5"}};

// The figures an archive without counts (float32) or without host values (Steim-2) leaves
// empty; every other one it gives as the card does.
const std::set<std::string> kFromCounts{
    "min_count",    "max_count",     "mean_count",   "rms_count",
    "clipped_high", "clipped_low",   "clipped_runs", "longest_clipped_run",
    "flat_spans",   "flat_samples",  "flat_time",    "longest_flat",
    "spikes",       "largest_spike", "noise_rms",    "noise_hour"};
const std::set<std::string> kFromValues{"non_finite_values", "min_value", "max_value", "mean_value",
                                        "rms_value"};

TEST(ZarnsdQuality, AnArchivedDayHasTheFiguresOfTheCardDayItCameFrom) {
  fx::TempDir dir;
  writeCard(dir / "card");
  const Json card = runJson({"quality", "--json", (dir / "card").string()}, dir.path());
  for (const char* encoding : {"steim2", "float32"}) {
    SCOPED_TRACE(encoding);
    const fs::path root = dir / encoding;
    const RunResult archived =
        runZarnsd({"archive", (dir / "card").string(), "-o", root.string(), "--encoding", encoding,
                   "--channels", "HHZ", "HHN", "HHE", "HY4", "HY5"},
                  dir.path());
    ASSERT_EQ(archived.exitCode, 0) << archived.err;
    const RunResult run = runZarnsd({"quality", "--json", root.string()}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json archive = Json::parse(run.out);
    EXPECT_EQ(archive["source"], "archive");
    const bool steim2 = std::string(encoding) == "steim2";
    EXPECT_NE(run.err.find(steim2 ? "no host values" : "no counts"), std::string::npos) << run.err;
    std::map<std::pair<std::string, std::string>, Json> byStream;
    for (const Json& day : archive["channel_days"]) {
      byStream[{day["channel"], day["date"]}] = day;
    }
    ASSERT_EQ(byStream.size(), card["channel_days"].size());
    for (const Json& cardDay : card["channel_days"]) {
      const std::string code = kCodeOfChannel.at(cardDay["channel_name"]);
      SCOPED_TRACE(code + " " + cardDay["date"].get<std::string>());
      const Json& archiveDay = byStream.at({code, cardDay["date"]});
      EXPECT_EQ(archiveDay["has_counts"], steim2);
      EXPECT_EQ(archiveDay["has_values"], !steim2);
      for (const auto& [field, unit] : card["units"].items()) {
        const bool fromValues = kFromValues.contains(field);
        const bool fromCounts = kFromCounts.contains(field);
        if ((steim2 && fromValues) || (!steim2 && fromCounts)) {
          EXPECT_TRUE(archiveDay[field].is_null()) << field;
        } else {
          EXPECT_EQ(archiveDay[field], cardDay[field]) << field;
        }
      }
    }
  }
}

TEST(ZarnsdQuality, ScanWithQualityNamesTheDeadFlatAndClippedChannels) {
  fx::TempDir dir;
  writeCard(dir / "card");
  const RunResult plain = runZarnsd({"scan", (dir / "card").string()}, dir.path());
  EXPECT_EQ(plain.out.find("quality"), std::string::npos) << "scan reads headers only by default";
  const RunResult run = runZarnsd({"scan", "--quality", (dir / "card").string()}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("quality    dead (one count throughout): ch5 AUX5; flat: ch3 EW 21600 s "
                         "(6 h), longest 21600 s (6 h); clipped: ch1 UD 120 samples in 20 runs"),
            std::string::npos)
      << run.out;
  const Json json = runJson({"scan", "--quality", "--json", (dir / "card").string()}, dir.path());
  const Json& channels = json["instruments"][0]["quality"];
  ASSERT_EQ(channels.size(), 5u);
  EXPECT_EQ(channels[4]["dead"], true);
  EXPECT_EQ(channels[2]["dead"], false);
  EXPECT_EQ(channels[2]["flatSeconds"], 21600);
  EXPECT_EQ(channels[0]["clippedSamples"], 120);
  EXPECT_EQ(channels[1]["spikes"], 3);
}

// What a run says and how it ends when inputs fail or the command line asks the impossible:
// failed files are named and the other rows still written (status 1); usage errors write
// nothing (status 2).
TEST(ZarnsdQuality, FailedInputsAreNamedAndTheRestIsStillGiven) {
  fx::TempDir dir;
  writeCard(dir / "card");
  const fs::path root = dir / "sds";
  ASSERT_EQ(runZarnsd({"archive", (dir / "card").string(), "-o", root.string(), "--channels", "HHZ",
                       "HHN", "HHE", "HY4", "HY5"},
                      dir.path())
                .exitCode,
            0);
  const fs::path damaged = root / "2023" / "XX" / "150" / "HHN.D" / "XX.150..HHN.D.2023.319";
  fs::resize_file(damaged, 1000);
  fx::SdFields refusedFields;
  refusedFields.channelCount = 3;
  fx::writeBytes(dir / "card" / "refused.sd", fx::makeFile(refusedFields, fx::makeRecords(10, 1)));
  // A day file of 2500, beyond the figures' nanosecond time axis.
  const fs::path far = dir / "far" / "2500" / "XX" / "150" / "HHZ.D" / "XX.150..HHZ.D.2500.001";
  fs::create_directories(far.parent_path());
  ASSERT_EQ(runZarnsd({"export", (dir / "card" / "R1.sd").string(), "-f", "mseed", "--start",
                       "2500-01-01T00:00:00", "-o", far.string()},
                      dir.path())
                .exitCode,
            0);
  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    int status;
    std::string error;
    std::size_t rows;  // CSV rows after the header
  };
  const std::string card = (dir / "card").string();
  const Case cases[] = {
      {"a recording the plug-in refuses", {"quality", "--csv", card}, 1, "refused.sd", 10},
      {"a damaged day file", {"quality", "--csv", root.string()}, 1, damaged.string(), 9},
      {"a day beyond the time axis",
       {"quality", "--csv", (dir / "far").string()},
       1,
       far.string() + ": holds a trace from 2500-01-01T00:00:00.000000Z at 1 Hz that the figures' "
                      "time axis (1970 +- 73 years) does not hold",
       0},
      {"a card beside an archive", {"quality", "--csv", card, root.string()}, 2, "not both", 0},
      {"--include for an archive",
       {"quality", "--csv", "--include", "*.sd", root.string()},
       2,
       "--include does not apply to an archive",
       0},
      {"two formats", {"quality", "--csv", "-f", "json", card}, 2, "one of -f, --csv", 0},
      {"an unknown format", {"quality", "-f", "xlsx", card}, 2, "is not one of csv, json", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const RunResult run = runZarnsd(c.arguments, dir.path());
    EXPECT_EQ(run.exitCode, c.status);
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    const auto lines = static_cast<std::size_t>(std::count(run.out.begin(), run.out.end(), '\n'));
    EXPECT_EQ(lines, c.status == 2 ? 0 : c.rows + 1) << run.out;
  }
}

}  // namespace
}  // namespace zarn::sdtool::testing
