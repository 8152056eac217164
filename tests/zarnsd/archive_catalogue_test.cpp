// The archive's catalogue as `zarnsd archive` keeps it, and the station metadata of the whole
// archive made from it: runs killed at any day file and re-run, a deleted catalogue, cards in
// either order, epochs, units. The catalogue is compared with the day files as libmseed reads
// them; the StationXML is read back by the schema and by the outside reader.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "card/content_digest.h"
#include "catalogue/catalogue.h"
#include "mseed_read.h"
#include "sd_fixture.h"
#include "zarnsd_run.h"

namespace zarn::sdtool::testing {
namespace {

namespace fx = fixture;
namespace fs = std::filesystem;
namespace cat = zarn::catalogue;

constexpr std::int32_t kMidnight = 1700006400;  // 2023-11-15T00:00:00Z

struct Recording {
  std::string name;
  fx::SdFields fields;
  std::int32_t records = 0;
  std::uint32_t seed = 0;
};

Recording recording(std::string name, std::int32_t start, std::int32_t records,
                    std::int16_t instrument = 201) {
  Recording r{std::move(name), {}, records, static_cast<std::uint32_t>(start)};
  r.fields.startTime = start;
  r.fields.instrumentNumber = instrument;
  r.fields.scale = {1.0f, 0.5f, 1e-6f, -3.0f, 7.0f};
  r.fields.latitude = 35.5f;
  r.fields.longitude = 139.25f;
  r.fields.elevation = 12.5f;
  return r;
}

void writeCard(const fs::path& card, const std::vector<Recording>& recordings) {
  fs::create_directories(card);
  for (const Recording& r : recordings) {
    fx::writeBytes(card / r.name, fx::makeFile(r.fields, fx::makeRecords(r.records, r.seed)));
  }
}

// Every day file below the root by its path below it: not the catalogue's folder.
std::vector<fs::path> dayFilesBelow(const fs::path& root) {
  std::vector<fs::path> files;
  std::error_code error;
  for (auto entry = fs::recursive_directory_iterator(root, error);
       !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    if (entry->path().filename().string().front() == '.') {
      entry.disable_recursion_pending();
      continue;
    }
    if (entry->is_regular_file()) {
      files.push_back(fs::relative(entry->path(), root));
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// What the day files hold, read with libmseed, as the catalogue must describe them.
std::vector<cat::DayFileRecord> dayFilesAsRead(const fs::path& root) {
  std::vector<cat::DayFileRecord> dayFiles;
  for (const fs::path& relative : dayFilesBelow(root)) {
    struct stat status {};
    EXPECT_EQ(::stat((root / relative).c_str(), &status), 0);
    const std::vector<ReadRecord> records = readRecords((root / relative).string());
    EXPECT_FALSE(records.empty()) << relative;
    cat::DayFileRecord dayFile{
        relative.generic_string(),
        {records.at(0).network, records.at(0).station, records.at(0).location,
         records.at(0).channel},
        status.st_size,
        status.st_mtim.tv_sec * cat::NanoTime{1000000000} + status.st_mtim.tv_nsec,
        {}};
    for (const auto& [channel, traces] : tracesByChannel(records)) {
      for (const ReadTrace& trace : traces) {
        const auto samples = static_cast<std::int64_t>(trace.words.size());
        const auto rate = static_cast<float>(trace.rate);
        dayFile.traces.push_back({trace.start * 1000,
                                  exactSampleTime(trace.start, samples - 1, rate) * 1000,
                                  static_cast<double>(rate), samples});
      }
    }
    dayFiles.push_back(std::move(dayFile));
  }
  return dayFiles;
}

void expectCatalogueMatchesDayFiles(const fs::path& root) {
  cat::Catalogue catalogue = cat::openCatalogue(root.string());
  const std::vector<cat::DayFileRecord> catalogued = cat::dayFilesOf(catalogue);
  const std::vector<cat::DayFileRecord> read = dayFilesAsRead(root);
  ASSERT_EQ(catalogued.size(), read.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(catalogued[i], read[i]) << read[i].path;
  }
  EXPECT_TRUE(cat::unfinishedRuns(catalogue).empty());
}

int dayFileCount(const fs::path& root) {
  return static_cast<int>(dayFilesBelow(root).size());
}

void generateDays(const fs::path& card, int days) {
  fs::create_directories(card);
  for (int day = 0; day < days; ++day) {
    const RunResult gen =
        runZarnsd({"gen", "-o", (card / ("D" + std::to_string(day) + ".sd")).string(), "--start",
                   std::to_string(kMidnight + day * 86400), "--duration", "86400", "--rate", "20",
                   "--content", "noise", "--amplitude", "3000"},
                  card.parent_path());
    ASSERT_EQ(gen.exitCode, 0) << gen.err;
  }
}

// The content digest of a file as the catalogue writes it: sixteen hex digits.
std::string digestOfFile(const std::string& path) {
  const auto digest = digestFiles({path}, 1).at(0);
  if (!digest) {
    return "";
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(*digest));
  return text;
}

// Killed outright once some day files are in place (or before any), then run again: the
// catalogue describes every day file as it stands, the killed run is closed as interrupted,
// and every recording of the card is recorded as archived. A deleted catalogue is rebuilt
// from the day files the same way.
TEST(ZarnsdArchiveCatalogue, AKilledRunIsMadeGoodByTheNextAndTheCatalogueMatchesTheDayFiles) {
  fx::TempDir dir;
  generateDays(dir / "card", 3);
  const std::vector<std::string> archive{"archive",    (dir / "card").string(),
                                         "-o",         (dir / "sds").string(),
                                         "--threads",  "1",
                                         "--encoding", "steim2"};
  for (const int killAfter : {0, 1, 4, 9, -1}) {  // -1: the catalogue deleted after a whole run
    SCOPED_TRACE(killAfter);
    fs::remove_all(dir / "sds");
    if (killAfter < 0) {
      ASSERT_EQ(runZarnsd(archive, dir.path()).exitCode, 0);
      fs::remove(dir / "sds/.zarnsd/catalogue.sqlite");
    } else {
      const int pid = startZarnsd(archive);
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (dayFileCount(dir / "sds") < killAfter && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      kill(pid, SIGKILL);
      waitForSignal(pid);
    }
    const RunResult again = runZarnsd(archive, dir.path());
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(dayFileCount(dir / "sds"), 15) << "five channels on three days";
    expectCatalogueMatchesDayFiles(dir / "sds");
    cat::Catalogue catalogue = cat::openCatalogue((dir / "sds").string());
    const std::vector<cat::RecordingRecord> recordings = cat::recordingsOf(catalogue);
    ASSERT_EQ(recordings.size(), 3u);
    for (const cat::RecordingRecord& r : recordings) {
      EXPECT_EQ(r.fate, cat::Fate::archived) << r.path;
      EXPECT_EQ(r.channels.size(), 5u);
      EXPECT_EQ(r.digest, digestOfFile(r.path)) << r.path;
    }
    // The three days are one trace a channel, from its first sample.
    const std::vector<cat::TraceRecord> traces = cat::tracesOf(catalogue);
    ASSERT_EQ(traces.size(), 5u);
    for (const cat::TraceRecord& trace : traces) {
      EXPECT_EQ(trace.first, kMidnight * cat::kNanosecondsPerSecond);
      EXPECT_EQ(trace.samples, 3 * 86400 * 20);
    }
    const std::vector<cat::RunRecord> runs = cat::runsOf(catalogue);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.back().outcome, cat::RunOutcome::complete);
    EXPECT_NE(runs.back().commandLine.find("archive"), std::string::npos);
    EXPECT_NE(runs.back().summary.find("into 15 day files"), std::string::npos);
  }
}

// Each recording's fate: archived, the same bytes as one archived, kept against the archive's
// differing samples, replaced with --replace, and skipped with why.
TEST(ZarnsdArchiveCatalogue, EveryRecordingIsRecordedWithWhatBecameOfIt) {
  fx::TempDir dir;
  Recording held = recording("A.sd", kMidnight + 60, 3000);
  writeCard(dir / "card1", {held});
  ASSERT_EQ(
      runZarnsd({"archive", (dir / "card1").string(), "-o", (dir / "sds").string()}, dir.path())
          .exitCode,
      0);
  Recording differing = held;
  differing.name = "A2.sd";
  differing.seed = 99;  // other samples at the same times
  writeCard(dir / "card2", {differing, recording("Z.sd", kMidnight + 3600, 3000, 202)});
  fs::copy_file(dir / "card2/Z.sd", dir / "card2/Zcopy.sd");
  fx::writeBytes(dir / "card2/short.sd", {'x'});
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    std::vector<std::string> arguments{
        "archive", (dir / "card2").string(), "-o", (dir / "sds").string(), "--network", "XX"};
    if (replace) {
      arguments.push_back("--replace");
    }
    const RunResult run = runZarnsd(arguments, dir.path());
    EXPECT_EQ(run.exitCode, 1) << "a file is not a recording";
    cat::Catalogue catalogue = cat::openCatalogue((dir / "sds").string());
    std::map<std::string, cat::RecordingRecord> byName;
    for (const cat::RecordingRecord& r : cat::recordingsOf(catalogue)) {
      byName[fs::path(r.path).filename().string()] = r;
    }
    EXPECT_EQ(byName.at("A.sd").fate, cat::Fate::archived);
    EXPECT_EQ(byName.at("A2.sd").fate,
              replace ? cat::Fate::replaced : cat::Fate::keptAgainstConflict);
    EXPECT_EQ(byName.at("Z.sd").fate, cat::Fate::archived);
    EXPECT_EQ(byName.at("Z.sd").channels.at(0).stream, (cat::StreamId{"XX", "202", "", "HHZ"}));
    // Zcopy.sd holds the bytes of this card's Z.sd.
    const cat::RecordingRecord& duplicate = byName.at("Zcopy.sd");
    EXPECT_EQ(duplicate.fate, cat::Fate::sameAsArchived);
    EXPECT_EQ(duplicate.duplicateOf, (dir / "card2/Z.sd").string());
    EXPECT_EQ(byName.at("short.sd").fate, cat::Fate::skipped);
    EXPECT_FALSE(byName.at("short.sd").reason.empty());
    EXPECT_EQ(cat::runsOf(catalogue).back().outcome, cat::RunOutcome::failed);
  }
}

// A card at another rate over the archive's times is not archived where they overlap: the
// catalogue then knows its trace only from where its day files hold it, not from its first
// sample, and says the archive's samples were kept against it.
TEST(ZarnsdArchiveCatalogue, SamplesOffTheArchivesGridLeaveNoTraceThatNoDayFileHolds) {
  fx::TempDir dir;
  Recording held = recording("A.sd", kMidnight, 20000);  // to 4.63 s
  Recording other = recording("B.sd", kMidnight + 4, 4000);
  held.fields.sampleRate = 4321.123f;
  other.fields.sampleRate = 4000.0f;  // to 5 s, its first 0.63 s over A's
  writeCard(dir / "card1", {held});
  writeCard(dir / "card2", {other});
  for (const char* card : {"card1", "card2"}) {
    runZarnsd({"archive", (dir / card).string(), "-o", (dir / "sds").string()}, dir.path());
  }
  expectCatalogueMatchesDayFiles(dir / "sds");
  cat::Catalogue catalogue = cat::openCatalogue((dir / "sds").string());
  const std::vector<cat::TraceRecord> traces = cat::tracesOf(catalogue);
  ASSERT_EQ(traces.size(), 10u);
  for (const cat::TraceRecord& trace : traces) {
    if (trace.rate == 4000) {
      EXPECT_GT(trace.first, (kMidnight + 4) * cat::kNanosecondsPerSecond + 600000000)
          << "a trace from where no day file holds it";
    } else {
      EXPECT_EQ(trace.first, kMidnight * cat::kNanosecondsPerSecond);
      EXPECT_EQ(trace.samples, 20000);
    }
  }
  const auto recordings = cat::recordingsOf(catalogue);
  ASSERT_EQ(recordings.size(), 2u);
  EXPECT_EQ(recordings[1].fate, cat::Fate::keptAgainstConflict) << recordings[1].path;
}

// The text of every node an XPath (with prefix s for the StationXML namespace) selects.
std::vector<std::string> xpathTexts(const fs::path& file, const std::string& path) {
  std::vector<std::string> texts;
  xmlDocPtr document = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET);
  if (document == nullptr) {
    ADD_FAILURE() << "not XML: " << file;
    return texts;
  }
  xmlXPathContextPtr context = xmlXPathNewContext(document);
  xmlXPathRegisterNs(context, BAD_CAST "s", BAD_CAST "http://www.fdsn.org/xml/station/1");
  xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST path.c_str(), context);
  if (result != nullptr && result->nodesetval != nullptr) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      xmlChar* text = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
      texts.emplace_back(reinterpret_cast<const char*>(text));
      xmlFree(text);
    }
  }
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  xmlFreeDoc(document);
  return texts;
}

// The schema's verdict; true where the schema is missing (said once).
void expectValidBySchema(const fx::TempDir& dir, const fs::path& xml) {
  const fs::path schema = STATION_SCHEMA;
  if (!fs::exists(schema)) {
    std::cerr << "the FDSN StationXML schema is not at " << schema << ": not validated\n";
    return;
  }
  const RunResult valid = runShell(
      "xmllint --noout --schema '" + schema.string() + "' '" + xml.string() + "'", dir.path());
  EXPECT_EQ(valid.exitCode, 0) << valid.err;
}

// What the outside reader (seisplotjs) understood of the document; none where it is not
// installed (said), failing the test when it refuses the document.
std::optional<nlohmann::json> readByOutsideReader(const fx::TempDir& dir, const fs::path& xml) {
  const fs::path reader = STATIONXML_READER;
  if (!fs::exists(reader.parent_path() / "node_modules/seisplotjs")) {
    std::cerr << "the outside StationXML reader is not installed (scripts/setup-npm.sh)\n";
    return std::nullopt;
  }
  const RunResult read =
      runShell("node '" + reader.string() + "' '" + xml.string() + "'", dir.path());
  EXPECT_EQ(read.exitCode, 0) << read.err;
  if (read.exitCode != 0) {
    return std::nullopt;
  }
  return nlohmann::json::parse(read.out);
}

std::string withoutCreated(const std::string& text) {
  return std::regex_replace(text, std::regex("<Created>[^<]*</Created>"), "<Created/>");
}

// Two cards, of two stations and of one station's earlier and later days, archived in
// either order: the same StationXML, which `zarnsd stationxml` writes too, every station and
// network spanning its data.
TEST(ZarnsdArchiveStationXml, TheWholeArchiveIsDescribedTheSameWhicheverOrderTheCardsCame) {
  fx::TempDir dir;
  writeCard(dir / "early", {recording("A.sd", kMidnight - 60, 3000),
                            recording("B.sd", kMidnight + 7200, 3000, 202)});
  writeCard(dir / "late", {recording("C.sd", kMidnight + 86400, 3000)});
  const std::vector<std::pair<std::string, std::vector<std::string>>> orders{
      {"sds1", {"early", "late"}}, {"sds2", {"late", "early"}}};
  for (const auto& [root, cards] : orders) {
    for (const std::string& card : cards) {
      const RunResult run =
          runZarnsd({"archive", (dir / card).string(), "-o", (dir / root).string(), "--stationxml",
                     (dir / (root + ".xml")).string()},
                    dir.path());
      ASSERT_EQ(run.exitCode, 0) << run.err;
    }
  }
  const std::string first = withoutCreated(readFile(dir / "sds1.xml"));
  EXPECT_EQ(first, withoutCreated(readFile(dir / "sds2.xml")));
  const RunResult command = runZarnsd(
      {"stationxml", (dir / "sds2").string(), "-o", (dir / "command.xml").string()}, dir.path());
  ASSERT_EQ(command.exitCode, 0) << command.err;
  EXPECT_EQ(withoutCreated(readFile(dir / "command.xml")), first);

  const fs::path xml = dir / "sds1.xml";
  expectValidBySchema(dir, xml);
  const std::string network = "/s:FDSNStationXML/s:Network[@code='XX']";
  EXPECT_EQ(xpathTexts(xml, network + "/@startDate"),
            std::vector<std::string>{"2023-11-14T23:59:00.000000Z"});
  EXPECT_EQ(xpathTexts(xml, network + "/@endDate"),
            std::vector<std::string>{"2023-11-16T00:00:29.990000Z"});
  EXPECT_EQ(xpathTexts(xml, network + "/s:Station/@code"),
            (std::vector<std::string>{"201", "202"}));
  EXPECT_EQ(xpathTexts(xml, network + "/s:Station[@code='202']/@endDate"),
            std::vector<std::string>{"2023-11-15T02:00:29.990000Z"});
  // One epoch of HHZ at 201 from the first card's first sample to the second's last.
  const std::string hhz = network + "/s:Station[@code='201']/s:Channel[@code='HHZ']";
  EXPECT_EQ(xpathTexts(xml, hhz + "/@startDate"),
            std::vector<std::string>{"2023-11-14T23:59:00.000000Z"});
  EXPECT_EQ(xpathTexts(xml, hhz + "/@endDate"),
            std::vector<std::string>{"2023-11-16T00:00:29.990000Z"});

  const auto read = readByOutsideReader(dir, xml);
  if (read) {
    const nlohmann::json& net = (*read)["networks"][0];
    EXPECT_EQ(net["code"], "XX");
    EXPECT_EQ(net["startDate"], "2023-11-14T23:59:00.000Z");
    EXPECT_EQ(net["endDate"], "2023-11-16T00:00:29.990Z");
    EXPECT_EQ(net["stations"].size(), 2u);
    const nlohmann::json& station = net["stations"][0];
    EXPECT_EQ(station["latitude"], 35.5);
    EXPECT_EQ(station["longitude"], 139.25);
    EXPECT_EQ(station["elevation"], 12.5);
    EXPECT_EQ(station["channels"].size(), 5u);
  }
}

// A channel's epoch ends where its scale changes and where the station moves (two recordings
// at the new place confirm it), each epoch dated by its data and placed where its data was.
TEST(ZarnsdArchiveStationXml, EpochsSplitAtAChangeOfScaleAndOfPosition) {
  fx::TempDir dir;
  std::vector<Recording> recordings;
  for (int i = 0; i < 6; ++i) {
    Recording r = recording("R" + std::to_string(i) + ".sd", kMidnight + i * 3600, 1000);
    r.fields.scale[2] = i < 2 ? 1e-6f : 2e-6f;  // UD, HHZ: a new scale from the third
    if (i >= 4) {
      r.fields.latitude = 35.6f;  // about 11 km north from the fifth
    }
    r.fields.names = {"NS", "EW", "UD", "AUX4", "AUX5"};
    recordings.push_back(r);
  }
  // The last card first: the epochs follow the data's times, not the order of the runs.
  writeCard(dir / "card2", {recordings[3], recordings[4], recordings[5]});
  writeCard(dir / "card1", {recordings[0], recordings[1], recordings[2]});
  const fs::path xml = dir / "stations.xml";
  for (const char* card : {"card2", "card1"}) {
    const RunResult run =
        runZarnsd({"archive", (dir / card).string(), "-o", (dir / "sds").string(), "--stationxml",
                   xml.string(), "--encoding", "steim2", "--scale-unit", "V"},
                  dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  expectValidBySchema(dir, xml);
  const std::string station = "/s:FDSNStationXML/s:Network/s:Station[@code='201']";
  const std::string hhz = station + "/s:Channel[@code='HHZ']";
  EXPECT_EQ(xpathTexts(xml, hhz + "/@startDate"),
            (std::vector<std::string>{"2023-11-15T00:00:00.000000Z", "2023-11-15T02:00:00.000000Z",
                                      "2023-11-15T04:00:00.000000Z"}));
  EXPECT_EQ(xpathTexts(xml, hhz + "/@endDate"),
            (std::vector<std::string>{"2023-11-15T01:00:09.990000Z", "2023-11-15T03:00:09.990000Z",
                                      "2023-11-15T05:00:09.990000Z"}));
  EXPECT_EQ(xpathTexts(xml, hhz + "/s:Latitude"),
            (std::vector<std::string>{"35.5", "35.5", "35.6"}));
  // Counts per V: 1 / scale, the scale being in V.
  const std::vector<std::string> values =
      xpathTexts(xml, hhz + "/s:Response/s:InstrumentSensitivity/s:Value");
  ASSERT_EQ(values.size(), 3u);
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_DOUBLE_EQ(std::stod(values[i]), 1.0 / static_cast<double>(i == 0 ? 1e-6f : 2e-6f));
  }
  EXPECT_EQ(xpathTexts(xml, hhz + "/s:Response/s:InstrumentSensitivity/s:InputUnits/s:Name"),
            (std::vector<std::string>{"V", "V", "V"}));
  // HHN keeps its scale: it splits only where the station moved.
  EXPECT_EQ(
      xpathTexts(xml, station + "/s:Channel[@code='HHN']/@startDate"),
      (std::vector<std::string>{"2023-11-15T00:00:00.000000Z", "2023-11-15T04:00:00.000000Z"}));
  EXPECT_EQ(xpathTexts(xml, station + "/s:Latitude"), std::vector<std::string>{"35.6"})
      << "the station stands where it is now";

  const auto read = readByOutsideReader(dir, xml);
  if (read) {
    const nlohmann::json& channels = (*read)["networks"][0]["stations"][0]["channels"];
    std::vector<std::string> starts;
    for (const nlohmann::json& channel : channels) {
      if (channel["code"] == "HHZ") {
        starts.push_back(channel["startDate"]);
        EXPECT_EQ(channel["sensitivity"]["inputUnits"], "V");
        EXPECT_EQ(channel["sensitivity"]["outputUnits"], "count");
      }
    }
    EXPECT_EQ(starts,
              (std::vector<std::string>{"2023-11-15T00:00:00.000Z", "2023-11-15T02:00:00.000Z",
                                        "2023-11-15T04:00:00.000Z"}));
  }
}

// Units converted, never relabelled: the scale's unit (or the host values' unit, a thousandth
// of it) gives the digitiser's counts per unit, and a sensor sensitivity from the station
// table makes the channel's sensitivity counts per m/s, in two stages.
TEST(ZarnsdArchiveStationXml, ASensorSensitivityGivesCountsPerMetrePerSecond) {
  struct Case {
    const char* label;
    std::vector<std::string> unitOptions;
    const char* table;  // the sensitivity1..5 cells of instrument 201
    const char* input;
    double value;
    std::vector<double> stages;
  };
  // scale[0] is 0.5: 0.5 mV per count is 2000 counts per V, and with 25 V per m/s 50000
  // counts per m/s; 0.5 V per count is 2 counts per V, 0.002 per mV.
  const Case cases[] = {
      {"a sensor, the scale in mV",
       {"--scale-unit", "mV"},
       "25 V per m/s,,,,",
       "m/s",
       50000,
       {25, 2000}},
      {"a sensor in mV per nm/s",
       {"--scale-unit", "mV"},
       "0.025 mV per nm/s,,,,",
       "nm/s",
       0.05,
       {0.025, 2}},
      {"no sensor, the scale in V", {"--scale-unit", "V"}, ",,,,", "V", 2, {}},
      {"no sensor, the host's values in mV", {"--unit", "mV"}, ",,,,", "mV", 0.002, {}},
      {"no sensor, the host's values in V", {"--unit", "V"}, ",,,,", "V", 0.002, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fx::TempDir dir;
    Recording r = recording("A.sd", kMidnight - 60, 3000);
    r.fields.scale = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    writeCard(dir / "card", {r});
    std::ofstream(dir / "stations.csv")
        << "instrument,network,station,location,sensitivity1,sensitivity2,sensitivity3,"
           "sensitivity4,sensitivity5\n201,ZN,ST01,00,"
        << c.table << "\n";
    const fs::path xml = dir / "stations.xml";
    std::vector<std::string> arguments{"archive",      (dir / "card").string(),
                                       "-o",           (dir / "sds").string(),
                                       "--stations",   (dir / "stations.csv").string(),
                                       "--stationxml", xml.string(),
                                       "--encoding",   "steim2",
                                       "--channels",   "HH1",
                                       "HH2",          "HH3",
                                       "HH4",          "HH5"};
    arguments.insert(arguments.end(), c.unitOptions.begin(), c.unitOptions.end());
    const RunResult run = runZarnsd(arguments, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    expectValidBySchema(dir, xml);
    const std::string response =
        "/s:FDSNStationXML/s:Network/s:Station/s:Channel[@code='HH1']/s:Response";
    ASSERT_EQ(xpathTexts(xml, response + "/s:InstrumentSensitivity/s:Value").size(), 1u);
    EXPECT_DOUBLE_EQ(std::stod(xpathTexts(xml, response + "/s:InstrumentSensitivity/s:Value")[0]),
                     c.value);
    EXPECT_EQ(xpathTexts(xml, response + "/s:InstrumentSensitivity/s:InputUnits/s:Name"),
              std::vector<std::string>{c.input});
    std::vector<double> stages;
    for (const std::string& gain : xpathTexts(xml, response + "/s:Stage/s:StageGain/s:Value")) {
      stages.push_back(std::stod(gain));
    }
    EXPECT_EQ(stages, c.stages);
    const auto read = readByOutsideReader(dir, xml);
    if (read) {
      const nlohmann::json& channel = (*read)["networks"][0]["stations"][0]["channels"][0];
      EXPECT_EQ(channel["code"], "HH1");
      EXPECT_DOUBLE_EQ(channel["sensitivity"]["value"].get<double>(), c.value);
      EXPECT_EQ(channel["sensitivity"]["inputUnits"], c.input);
      EXPECT_EQ(channel["sensitivity"]["outputUnits"], "count");
      EXPECT_EQ(channel["stages"].size(), c.stages.size());
      if (c.stages.size() == 2) {
        EXPECT_EQ(channel["stages"][0]["inputUnits"], c.input);
        EXPECT_EQ(channel["stages"][1]["inputUnits"], channel["stages"][0]["outputUnits"]);
        EXPECT_EQ(channel["stages"][1]["outputUnits"], "count");
        EXPECT_EQ(channel["startDate"], "2023-11-14T23:59:00.000Z");
        EXPECT_EQ(channel["endDate"], "2023-11-14T23:59:29.990Z");
      }
    }
  }
}

// What the station metadata refuses: a sensor whose output is not of the scale's quantity,
// a unit that is none, and an existing file that is no StationXML document (unless --force);
// an existing StationXML document is the archive's metadata and is brought up to date.
TEST(ZarnsdArchiveStationXml, WhatTheMetadataRefusesAndWhatItReplaces) {
  fx::TempDir dir;
  writeCard(dir / "card", {recording("A.sd", kMidnight - 60, 3000)});
  const auto archive = [&](std::vector<std::string> extra) {
    std::vector<std::string> arguments{"archive", (dir / "card").string(), "-o",
                                       (dir / "sds").string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return runZarnsd(arguments, dir.path());
  };
  std::ofstream(dir / "wrong.csv")
      << "instrument,network,station,location,sensitivity1,sensitivity2,sensitivity3,"
         "sensitivity4,sensitivity5\n201,ZN,ST01,,25 m/s per V,,,,\n";
  const RunResult wrongSensor = archive({"--stations", (dir / "wrong.csv").string()});
  EXPECT_EQ(wrongSensor.exitCode, 1);
  EXPECT_NE(wrongSensor.err.find("the sensor gives m/s, the channel scale is in V"),
            std::string::npos)
      << wrongSensor.err;
  const RunResult noUnit = archive({"--unit", "furlong"});
  EXPECT_EQ(noUnit.exitCode, 2);
  EXPECT_NE(noUnit.err.find("\"furlong\" is no unit"), std::string::npos) << noUnit.err;
  EXPECT_FALSE(fs::exists(dir / "sds")) << "refused before any day file";

  const fs::path notes = dir / "notes.txt";
  std::ofstream(notes) << "field notes\n";
  const RunResult refused = archive({"--stationxml", notes.string()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("exists and is no StationXML document; give --force to replace it"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(readFile(notes), "field notes\n");
  const fs::path xml = dir / "stations.xml";
  ASSERT_EQ(archive({"--stationxml", xml.string()}).exitCode, 0);
  ASSERT_EQ(archive({"--stationxml", xml.string(), "--unit", "uV"}).exitCode, 0)
      << "an existing StationXML is replaced";
  EXPECT_EQ(xpathTexts(xml, "//s:Channel[@code='HHZ']//s:InputUnits/s:Name"),
            std::vector<std::string>{"uV"});
  EXPECT_EQ(archive({"--stationxml", notes.string(), "--force"}).exitCode, 0);
  EXPECT_NE(readFile(notes).find("<FDSNStationXML"), std::string::npos);
  const fs::path dayFile = dir / "sds/2023/XX/201/HHZ.D/XX.201..HHZ.D.2023.318";
  const std::string dayBytes = readFile(dayFile);
  const RunResult intoArchive = runZarnsd(
      {"stationxml", (dir / "sds").string(), "-o", dayFile.string(), "--force"}, dir.path());
  EXPECT_EQ(intoArchive.exitCode, 1);
  EXPECT_NE(intoArchive.err.find("lies in the archive's folders under"), std::string::npos)
      << intoArchive.err;
  EXPECT_EQ(readFile(dayFile), dayBytes);
  const RunResult noArchive = runZarnsd(
      {"stationxml", (dir / "nothing").string(), "-o", (dir / "x.xml").string()}, dir.path());
  EXPECT_EQ(noArchive.exitCode, 1);
  EXPECT_NE(noArchive.err.find("is no archive with a catalogue"), std::string::npos)
      << noArchive.err;
}

}  // namespace
}  // namespace zarn::sdtool::testing
