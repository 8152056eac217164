// `zarnsd archive` on generated cards into temporary archives. Every day file is read back
// with libmseed and checked against the samples computed independently from the recordings:
// each sample at its time, in the day file its codes and day name, none twice, none missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "mseed_read.h"
#include "sd_fixture.h"
#include "zarnsd_run.h"

extern char** environ;

namespace zarn::sdtool::testing {
namespace {

namespace fx = fixture;
namespace fs = std::filesystem;

constexpr std::int32_t kMidnight = 1700006400;  // 2023-11-15T00:00:00Z
const std::array<std::string, 5> kChannels100Hz{"HHZ", "HHN", "HHE", "HY4", "HY5"};

struct Recording {
  std::string name;
  fx::SdFields fields;
  std::vector<fx::Record> records;
};

Recording recording(std::string name, std::int32_t start, std::int32_t count, std::uint32_t seed,
                    std::int16_t instrument = 201) {
  Recording r{std::move(name), {}, fx::makeRecords(count, seed)};
  r.fields.startTime = start;
  r.fields.instrumentNumber = instrument;
  r.fields.scale = {1.0f, 0.5f, 1e-6f, -3.0f, 7.0f};
  return r;
}

void writeCard(const fs::path& card, const std::vector<Recording>& recordings) {
  fs::create_directories(card);
  for (const Recording& r : recordings) {
    fx::writeBytes(card / r.name, fx::makeFile(r.fields, r.records));
  }
}

// The file by which one run at a time writes an archive: no day file.
bool isLockFile(const fs::path& path) {
  return path.parent_path().filename() == ".zarnsd";
}

// Samples by stream ("NET.STA.LOC.CHA") and time.
using Samples = std::map<std::string, std::map<hptime_t, std::int32_t>>;

hptime_t timeOf(const Recording& r, std::int64_t k) {
  return MS_EPOCH2HPTIME(hptime_t{r.fields.startTime}) +
         static_cast<hptime_t>(static_cast<double>(k) / r.fields.sampleRate * HPTMODULUS + 0.5);
}

void expectSamples(Samples& expected, const Recording& r, const std::string& station, bool counts,
                   std::int64_t from = 0, std::int64_t to = -1) {
  const auto end = to < 0 ? static_cast<std::int64_t>(r.records.size()) : to;
  for (int c = 0; c < 5; ++c) {
    auto& stream = expected[station + "." + kChannels100Hz[c]];
    for (std::int64_t k = from; k < end; ++k) {
      const std::int32_t count = r.records[static_cast<std::size_t>(k)][c];
      stream[timeOf(r, k)] =
          counts ? count
                 : std::bit_cast<std::int32_t>(fx::expectedSample(count, r.fields.scale[c]));
    }
  }
}

std::string sdsPath(const ReadRecord& record) {
  const std::time_t seconds = MS_HPTIME2EPOCH(record.start);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char day[16];
  std::snprintf(day, sizeof day, "%03d", utc.tm_yday + 1);
  const std::string year = std::to_string(utc.tm_year + 1900);
  const std::string id =
      record.network + "." + record.station + "." + record.location + "." + record.channel;
  return year + "/" + record.network + "/" + record.station + "/" + record.channel + ".D/" + id +
         ".D." + year + "." + day;
}

struct Archive {
  Samples samples;
  std::map<std::string, std::size_t> tracesPerFile;  // by path below the root
  std::map<std::string, std::string> bytes;
};

// Every file below the root read back; a file out of place, a sample outside its file's day,
// a sample twice or a temporary fails the test. Without `samples`, the bytes only.
Archive readArchive(const fs::path& root, bool samples = true) {
  Archive archive;
  if (!fs::exists(root)) {
    return archive;
  }
  for (auto entry = fs::recursive_directory_iterator(root);
       entry != fs::recursive_directory_iterator(); ++entry) {
    if (entry->path().filename() == ".zarnsd") {
      entry.disable_recursion_pending();  // the run's lock, no day file
      continue;
    }
    if (!entry->is_regular_file()) {
      continue;
    }
    const std::string relative = fs::relative(entry->path(), root).string();
    EXPECT_NE(entry->path().filename().string().front(), '.')
        << "a temporary is left: " << relative;
    archive.bytes[relative] = readFile(entry->path());
    if (!samples) {
      continue;
    }
    const std::vector<ReadRecord> records = readRecords(entry->path().string());
    EXPECT_FALSE(records.empty()) << relative;
    for (const ReadRecord& record : records) {
      EXPECT_EQ(sdsPath(record), relative);
      EXPECT_EQ(record.blockette100, static_cast<float>(record.rate));
      EXPECT_TRUE(record.hasBlockette1001);
      const std::string id =
          record.network + "." + record.station + "." + record.location + "." + record.channel;
      const hptime_t period = static_cast<hptime_t>(HPTMODULUS / record.rate);
      const hptime_t dayStart = record.start - record.start % (86400 * hptime_t{HPTMODULUS});
      for (std::size_t i = 0; i < record.words.size(); ++i) {
        const hptime_t t = record.start + static_cast<hptime_t>(i) * period;
        EXPECT_LT(t, dayStart + 86400 * hptime_t{HPTMODULUS}) << relative << " past its day";
        EXPECT_TRUE(archive.samples[id].emplace(t, record.words[i]).second)
            << relative << ": a second sample at " << t;
      }
    }
    archive.tracesPerFile[relative] = tracesByChannel(records).begin()->second.size();
  }
  return archive;
}

struct ArchiveRun {
  RunResult run;
  Archive archive;
};

ArchiveRun archiveCard(const fx::TempDir& dir, const std::vector<std::string>& extra,
                       const std::string& card = "card") {
  std::vector<std::string> arguments{"archive", (dir / card).string(), "-o",
                                     (dir / "sds").string()};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  ArchiveRun result{runZarnsd(arguments, dir.path()), {}};
  result.archive = readArchive(dir / "sds");
  return result;
}

void expectSameSamples(const Samples& actual, const Samples& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (const auto& [id, samples] : expected) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(actual.contains(id));
    const auto& got = actual.at(id);
    ASSERT_EQ(got.size(), samples.size()) << "samples missing or added";
    for (auto a = got.begin(), e = samples.begin(); e != samples.end(); ++a, ++e) {
      ASSERT_EQ(a->first, e->first);
      ASSERT_EQ(a->second, e->second) << "at " << e->first;
    }
  }
}

struct CardCase {
  const char* label;
  std::vector<Recording> recordings;
  // Which samples of which recordings the archive must hold: recording index, first, end.
  std::vector<std::tuple<std::size_t, std::int64_t, std::int64_t>> kept;
  std::map<std::string, std::size_t> traces;  // traces of some day files
  const char* says = "";                      // on stdout
};

Recording overlapping(const Recording& before, std::int32_t overlapSeconds, bool equal) {
  const auto overlapRecords = static_cast<std::size_t>(overlapSeconds * 100);
  Recording after =
      recording("B.sd",
                before.fields.startTime + static_cast<std::int32_t>(before.records.size() / 100) -
                    overlapSeconds,
                3000, 9);
  after.fields.scale = before.fields.scale;
  for (std::size_t k = 0; k < overlapRecords; ++k) {
    after.records[k] = before.records[before.records.size() - overlapRecords + k];
    if (!equal) {
      after.records[k][0] ^= 1;
    }
  }
  return after;
}

TEST(ZarnsdArchive, CardsBecomeDayFilesWithEverySampleOnceAtItsTime) {
  const Recording first = recording("A.sd", kMidnight - 60, 3000, 1);  // 30 s
  std::vector<CardCase> cases;
  cases.push_back({"across midnight",
                   {recording("A.sd", kMidnight - 180, 36000, 1)},
                   {{0, 0, -1}},
                   {{"2023/XX/201/HHZ.D/XX.201..HHZ.D.2023.318", 1},
                    {"2023/XX/201/HHZ.D/XX.201..HHZ.D.2023.319", 1}}});
  // 2024 is a leap year: its last day is day 366.
  cases.push_back({"across New Year after a leap day",
                   {recording("A.sd", 1735689600 - 30, 6000, 2)},
                   {{0, 0, -1}},
                   {{"2024/XX/201/HHZ.D/XX.201..HHZ.D.2024.366", 1},
                    {"2025/XX/201/HHZ.D/XX.201..HHZ.D.2025.001", 1}}});
  cases.push_back({"abutting recordings are one trace",
                   {first, recording("B.sd", kMidnight - 30, 3000, 3)},
                   {{0, 0, -1}, {1, 0, -1}},
                   {{"2023/XX/201/HHZ.D/XX.201..HHZ.D.2023.318", 1}}});
  {
    Recording gapped = recording("B.sd", kMidnight - 30, 3000, 3);
    gapped.fields.sampleRate = 100.0f;
    // One sample later than abutting: 30 s after the first's end plus 10 ms is no whole second,
    // so the gap is made by dropping the first's last sample.
    Recording shortened = first;
    shortened.records.pop_back();
    cases.push_back({"a one-sample gap stays",
                     {shortened, gapped},
                     {{0, 0, -1}, {1, 0, -1}},
                     {{"2023/XX/201/HHZ.D/XX.201..HHZ.D.2023.318", 2}},
                     "gap"});
  }
  cases.push_back({"an overlap with equal samples is merged",
                   {first, overlapping(first, 5, true)},
                   {{0, 0, -1}, {1, 500, -1}},
                   {{"2023/XX/201/HHZ.D/XX.201..HHZ.D.2023.318", 1}},
                   "overlap"});
  cases.push_back({"two stations on one card",
                   {first, recording("C.sd", kMidnight - 60, 3000, 4, 202)},
                   {{0, 0, -1}, {1, 0, -1}},
                   {{"2023/XX/201/HHZ.D/XX.201..HHZ.D.2023.318", 1},
                    {"2023/XX/202/HHZ.D/XX.202..HHZ.D.2023.318", 1}}});
  for (const bool counts : {false, true}) {
    for (const CardCase& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (counts ? ", steim2" : ", float32"));
      fx::TempDir dir;
      writeCard(dir / "card", c.recordings);
      const ArchiveRun result = archiveCard(dir, {"--encoding", counts ? "steim2" : "float32"});
      ASSERT_EQ(result.run.exitCode, 0) << result.run.err;
      EXPECT_NE(result.run.out.find(c.says), std::string::npos) << result.run.out;
      Samples expected;
      for (const auto& [index, from, to] : c.kept) {
        const Recording& r = c.recordings[index];
        expectSamples(expected, r, "XX." + std::to_string(r.fields.instrumentNumber) + ".", counts,
                      from, to);
      }
      expectSameSamples(result.archive.samples, expected);
      for (const auto& [file, traces] : c.traces) {
        ASSERT_TRUE(result.archive.tracesPerFile.contains(file)) << file;
        EXPECT_EQ(result.archive.tracesPerFile.at(file), traces) << file;
      }
    }
  }
}

// At rates whose samples fall between microseconds, a day file after the first continues the
// trace of the day before: every record starts where the whole trace puts its first sample,
// not where the day's own first sample, rounded, would put it.
TEST(ZarnsdArchive, EveryRecordOfEveryDayStartsOnTheTracesGrid) {
  struct Case {
    float rate;
    std::int32_t start;
    std::int32_t records;
  };
  const Case cases[] = {
      {4321.123f, kMidnight - 2, 13000},
      {0.1f, 1709121600, 20000},  // 2024-02-28T12:00:00Z, over the leap day
  };
  for (const Case& c : cases) {
    for (const std::string encoding : {"float32", "steim2"}) {
      SCOPED_TRACE(std::to_string(c.rate) + " " + encoding);
      fx::TempDir dir;
      Recording r = recording("A.sd", c.start, c.records, 5);
      r.fields.sampleRate = c.rate;
      writeCard(dir / "card", {r});
      const RunResult run = runZarnsd({"archive", (dir / "card").string(), "-o",
                                       (dir / "sds").string(), "--encoding", encoding},
                                      dir.path());
      ASSERT_EQ(run.exitCode, 0) << run.err;
      std::map<std::string, std::vector<fs::path>> days;  // by channel, in day order
      for (const auto& entry : fs::recursive_directory_iterator(dir / "sds")) {
        if (entry.is_regular_file() && !isLockFile(entry.path())) {
          days[entry.path().parent_path().filename().string()].push_back(entry.path());
        }
      }
      ASSERT_EQ(days.size(), 5u);
      for (auto& [channel, files] : days) {
        std::sort(files.begin(), files.end());
        ASSERT_GE(files.size(), 2u) << channel;
        std::int64_t index = 0;
        for (const fs::path& file : files) {
          for (const ReadRecord& record : readRecords(file.string())) {
            EXPECT_EQ(record.start,
                      exactSampleTime(MS_EPOCH2HPTIME(hptime_t{c.start}), index, c.rate))
                << file.filename() << " record " << record.sequence << " from sample " << index;
            index += static_cast<std::int64_t>(record.words.size());
          }
        }
        EXPECT_EQ(index, c.records) << channel;
      }
    }
  }
}

// At a rate off the microsecond grid the stored traces of the second day start at rounded
// times: a re-run must still find every sample where it is and rewrite no day file.
TEST(ZarnsdArchive, ARerunAtARateOffTheMicrosecondGridChangesNoDayFile) {
  for (const std::string encoding : {"float32", "steim2"}) {
    SCOPED_TRACE(encoding);
    fx::TempDir dir;
    Recording r = recording("A.sd", kMidnight - 2, 13000, 5);
    r.fields.sampleRate = 4321.123f;
    writeCard(dir / "card", {r});
    ASSERT_EQ(archiveCard(dir, {"--encoding", encoding}).run.exitCode, 0);
    const Archive first = readArchive(dir / "sds", false);
    ASSERT_EQ(first.bytes.size(), 10u) << "five channels on two days";
    const ArchiveRun again = archiveCard(dir, {"--encoding", encoding});
    ASSERT_EQ(again.run.exitCode, 0) << again.run.err;
    EXPECT_EQ(again.run.err, "");
    EXPECT_NE(again.run.out.find("(0 written, 10 unchanged)"), std::string::npos) << again.run.out;
    EXPECT_TRUE(again.archive.bytes == first.bytes) << "a day file was rewritten";
  }
}

// A later card that continues a trace begun the day before extends that day's file on the
// trace's own grid: at a rate off the microsecond grid every record of the extended day still
// starts where the whole trace, from its first sample on the first card, puts it.
TEST(ZarnsdArchive, ALaterCardExtendsADayFileOnTheTracesGrid) {
  const float rate = 4321.123f;
  // 3 x 4321 samples end 85 us before a whole second, within half a sample of it: the
  // second card's recording, starting on that second, continues the trace.
  constexpr std::int32_t kFirstRecords = 3 * 4321;
  constexpr std::int32_t kSecondRecords = 9000;
  for (const std::string encoding : {"float32", "steim2"}) {
    SCOPED_TRACE(encoding);
    fx::TempDir dir;
    Recording first = recording("A.sd", kMidnight - 2, kFirstRecords, 5);
    Recording second = recording("B.sd", kMidnight + 1, kSecondRecords, 6);
    first.fields.sampleRate = rate;
    second.fields.sampleRate = rate;
    writeCard(dir / "card1", {first});
    writeCard(dir / "card2", {second});
    for (const char* card : {"card1", "card2"}) {
      const ArchiveRun run = archiveCard(dir, {"--encoding", encoding}, card);
      ASSERT_EQ(run.run.exitCode, 0) << run.run.err;
    }
    std::map<std::string, std::vector<fs::path>> days;  // by channel, in day order
    for (const auto& entry : fs::recursive_directory_iterator(dir / "sds")) {
      if (entry.is_regular_file() && !isLockFile(entry.path())) {
        days[entry.path().parent_path().filename().string()].push_back(entry.path());
      }
    }
    ASSERT_EQ(days.size(), 5u);
    for (auto& [channel, files] : days) {
      SCOPED_TRACE(channel);
      std::sort(files.begin(), files.end());
      ASSERT_EQ(files.size(), 2u);
      std::int64_t index = 0;
      for (const fs::path& file : files) {
        for (const ReadRecord& record : readRecords(file.string())) {
          EXPECT_EQ(record.start,
                    exactSampleTime(MS_EPOCH2HPTIME(hptime_t{kMidnight - 2}), index, rate))
              << file.filename() << " record " << record.sequence << " from sample " << index;
          index += static_cast<std::int64_t>(record.words.size());
        }
      }
      EXPECT_EQ(index, kFirstRecords + kSecondRecords);
    }
  }
}

TEST(ZarnsdArchive, ASecondCardExtendsTheDaysAndTheSameCardChangesNothing) {
  fx::TempDir dir;
  const Recording morning = recording("A.sd", kMidnight - 40, 2000, 1);
  const Recording evening = recording("B.sd", kMidnight - 20, 4000, 2);  // on into the next day
  writeCard(dir / "card1", {morning});
  writeCard(dir / "card2", {evening});
  ASSERT_EQ(archiveCard(dir, {}, "card1").run.exitCode, 0);
  const ArchiveRun again = archiveCard(dir, {}, "card1");
  ASSERT_EQ(again.run.exitCode, 0) << again.run.err;
  const ArchiveRun once = archiveCard(dir, {}, "card1");
  EXPECT_EQ(again.archive.bytes, once.archive.bytes) << "the same card changed the archive";
  const ArchiveRun extended = archiveCard(dir, {}, "card2");
  ASSERT_EQ(extended.run.exitCode, 0) << extended.run.err;
  Samples expected;
  expectSamples(expected, morning, "XX.201.", false);
  expectSamples(expected, evening, "XX.201.", false);
  expectSameSamples(extended.archive.samples, expected);
  EXPECT_EQ(extended.archive.tracesPerFile.at("2023/XX/201/HHZ.D/XX.201..HHZ.D.2023.318"), 1u)
      << "the second card continues the first's trace";
  EXPECT_EQ(archiveCard(dir, {}, "card2").archive.bytes, extended.archive.bytes);
}

TEST(ZarnsdArchive, SamplesThatDifferFromTheArchiveAreReportedAndKeptUnlessReplaced) {
  fx::TempDir dir;
  const Recording first = recording("A.sd", kMidnight - 60, 3000, 1);
  const Recording second = overlapping(first, 5, false);
  writeCard(dir / "card1", {first});
  writeCard(dir / "card2", {second});
  ASSERT_EQ(archiveCard(dir, {}, "card1").run.exitCode, 0);
  const ArchiveRun kept = archiveCard(dir, {}, "card2");
  EXPECT_EQ(kept.run.exitCode, 0) << kept.run.err;
  EXPECT_NE(kept.run.err.find("500 samples from 2023-11-14T23:59:25.000000Z to "
                              "2023-11-14T23:59:29.990000Z differ"),
            std::string::npos)
      << kept.run.err;
  Samples expected;
  expectSamples(expected, first, "XX.201.", false);
  expectSamples(expected, second, "XX.201.", false, 500);
  expectSameSamples(kept.archive.samples, expected);

  const ArchiveRun replaced = archiveCard(dir, {"--replace"}, "card2");
  EXPECT_EQ(replaced.run.exitCode, 0) << replaced.run.err;
  expected.clear();
  expectSamples(expected, first, "XX.201.", false, 0, 2500);
  expectSamples(expected, second, "XX.201.", false);
  expectSameSamples(replaced.archive.samples, expected);
}

// Every sample of a day file by time, as many as the file holds at that time: a card's own
// overlap stands there twice.
std::multimap<hptime_t, std::int32_t> samplesOfFile(const fs::path& file) {
  std::multimap<hptime_t, std::int32_t> samples;
  for (const ReadRecord& record : readRecords(file.string())) {
    for (std::size_t i = 0; i < record.words.size(); ++i) {
      samples.emplace(record.start + static_cast<hptime_t>(
                                         static_cast<double>(i) / record.rate * HPTMODULUS + 0.5),
                      record.words[i]);
    }
  }
  return samples;
}

// A recorder that wrote one second twice (a 1 s overlap at a file boundary, 200 samples at
// 200 Hz, other samples in each copy): the archive holds both copies, a re-run of the card is
// silent and changes no byte, and --replace takes nothing of one copy over the other.
TEST(ZarnsdArchive, ACardsOwnOverlapKeepsBothCopiesAndARerunChangesNothing) {
  fx::TempDir dir;
  Recording first = recording("F0001.sd", kMidnight + 3600, 2000, 1);  // 10 s
  first.fields.sampleRate = 200.0f;
  Recording second = recording("F0002.sd", kMidnight + 3609, 2000, 2);
  second.fields.sampleRate = 200.0f;
  writeCard(dir / "card", {first, second});
  const RunResult archived =
      runZarnsd({"archive", (dir / "card").string(), "-o", (dir / "sds").string()}, dir.path());
  ASSERT_EQ(archived.exitCode, 0) << archived.err;
  EXPECT_NE(archived.out.find("overlap"), std::string::npos) << archived.out;
  const fs::path day = dir / "sds/2023/XX/201/HHZ.D/XX.201..HHZ.D.2023.319";
  std::multimap<hptime_t, std::int32_t> expected;
  for (const Recording* r : {&first, &second}) {
    for (std::size_t k = 0; k < r->records.size(); ++k) {
      expected.emplace(
          timeOf(*r, static_cast<std::int64_t>(k)),
          std::bit_cast<std::int32_t>(fx::expectedSample(r->records[k][0], r->fields.scale[0])));
    }
  }
  const auto held = samplesOfFile(day);
  EXPECT_EQ(held.size(), 4000u);
  EXPECT_TRUE(held == expected) << "the archive holds other samples than both copies";
  const Archive once = readArchive(dir / "sds", false);
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--replace"}}) {
    SCOPED_TRACE(extra.empty() ? "again" : "again with --replace");
    std::vector<std::string> arguments{"archive", (dir / "card").string(), "-o",
                                       (dir / "sds").string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const RunResult again = runZarnsd(arguments, dir.path());
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.err, "") << "a re-run of the same card says nothing on stderr";
    EXPECT_NE(again.out.find("(0 written, 5 unchanged)"), std::string::npos) << again.out;
    EXPECT_TRUE(readArchive(dir / "sds", false).bytes == once.bytes) << "a day file changed";
  }
}

// The lines of a run name the stream they speak of, and copies archived once are one line per
// instrument with their count and the first few; -v names every one.
TEST(ZarnsdArchive, EventLinesNameTheStreamAndCopiesAreCountedPerInstrument) {
  fx::TempDir dir;
  std::vector<Recording> card;
  for (int i = 0; i < 5; ++i) {
    card.push_back(recording("F000" + std::to_string(i) + ".sd", kMidnight + i * 40, 3000,
                             static_cast<std::uint32_t>(i + 1)));  // 30 s, then 10 s apart
  }
  for (int i = 0; i < 5; ++i) {
    Recording copy = card[static_cast<std::size_t>(i)];
    copy.name = "backup/" + copy.name;
    card.push_back(copy);
  }
  fs::create_directories(dir / "card/backup");
  writeCard(dir / "card", card);
  const std::string gap = "gap in XX.201. HHZ,HHN,HHE,HY4,HY5 2023-11-15T00:00:30Z to";
  struct Case {
    std::vector<std::string> extra;
    std::string duplicates;
  };
  const std::string copies = "instrument 201: 5 recordings the same as another, archived once: ";
  const auto named = [&](int i) {
    return (dir / "card/backup").string() + "/F000" + std::to_string(i) + ".sd (as " +
           (dir / "card").string() + "/F000" + std::to_string(i) + ".sd)";
  };
  const Case cases[] = {
      {{},
       copies + named(0) + ", " + named(1) + ", " + named(2) + " and 2 more (-v names them all)\n"},
      {{"-v"},
       copies + named(0) + ", " + named(1) + ", " + named(2) + ", " + named(3) + ", " + named(4) +
           "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.empty() ? "default" : "-v");
    fs::remove_all(dir / "sds");
    const ArchiveRun result = archiveCard(dir, c.extra);
    ASSERT_EQ(result.run.exitCode, 0) << result.run.err;
    EXPECT_NE(result.run.out.find(gap), std::string::npos) << result.run.out;
    EXPECT_NE(result.run.out.find(c.duplicates), std::string::npos) << result.run.out;
    EXPECT_EQ(std::count(result.run.out.begin(), result.run.out.end(), '\n'), 6)
        << "four gaps, one line of copies, the summary: " << result.run.out;
  }
}

TEST(ZarnsdArchive, CodesComeFromTheStationTableAndInstrumentsWithoutARowAreSkipped) {
  fx::TempDir dir;
  const Recording listed = recording("A.sd", kMidnight - 60, 3000, 1, 201);
  const Recording unlisted = recording("B.sd", kMidnight - 60, 3000, 2, 202);
  writeCard(dir / "card", {listed, unlisted});
  std::ofstream(dir / "stations.csv")
      << "instrument,network,station,location,channel1,channel2,channel3,channel4,channel5\n"
      << "201,ZN,ST01,00,EHZ,EHN,EHE,EH4,EH5\n";
  const ArchiveRun result = archiveCard(dir, {"--stations", (dir / "stations.csv").string()});
  EXPECT_EQ(result.run.exitCode, 1);
  EXPECT_NE(result.run.err.find("B.sd: instrument 202 is not in the station table"),
            std::string::npos)
      << result.run.err;
  std::vector<std::string> streams;
  for (const auto& [id, samples] : result.archive.samples) {
    streams.push_back(id);
    EXPECT_EQ(samples.size(), 3000u);
  }
  EXPECT_EQ(streams, (std::vector<std::string>{"ZN.ST01.00.EH4", "ZN.ST01.00.EH5", "ZN.ST01.00.EHE",
                                               "ZN.ST01.00.EHN", "ZN.ST01.00.EHZ"}));
  const std::vector<std::pair<std::string, std::string>> badTables = {
      {"instrument,net,station,location\n", "first row"},
      {"instrument,network,station,location\n201,zn,ST01,\n", "network code"},
      {"instrument,network,station,location\n201,ZN,ST01\n", "3 cells"},
      {"instrument,network,station,location\nx,ZN,ST01,\n", "no number"},
  };
  for (const auto& [table, says] : badTables) {
    std::ofstream(dir / "bad.csv") << table;
    const ArchiveRun bad = archiveCard(dir, {"--stations", (dir / "bad.csv").string()});
    EXPECT_EQ(bad.run.exitCode, 1);
    EXPECT_NE(bad.run.err.find(says), std::string::npos) << bad.run.err;
  }
}

TEST(ZarnsdArchive, ADestinationThatCannotHoldTheArchiveFailsAndNothingIsWritten) {
  fx::TempDir dir;
  writeCard(dir / "card", {recording("A.sd", kMidnight - 60, 3000, 1)});
  fx::writeBytes(dir / "file", {'x'});
  std::string tooLong = dir.path().string();
  for (int level = 0; level < 25; ++level) {
    tooLong += "/" + std::string(200, 'd');
  }
  struct Case {
    fs::path root;
    int status;
    const char* says;
  };
  const std::vector<Case> cases = {
      {dir / "file", 1, "is not a folder"},
      {dir / "file" / "below", 1, "cannot make the folder"},
      {"", 2, "the archive's root folder has an empty name"},
      {tooLong, 1, "cannot make the folder: File name too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const RunResult run =
        runZarnsd({"archive", (dir / "card").string(), "-o", c.root.string()}, dir.path());
    EXPECT_EQ(run.exitCode, c.status);
    EXPECT_EQ(run.err.rfind("zarnsd: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(readFile(dir / "file"), "x");
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"card", "file"}));
  }
}

// The host places a recording with a negative stored start at 0; its stored times, which
// join it to its neighbours on the card, say nothing of that place. Each such recording is
// archived from 1970-01-01T00:00:00 as a trace of its own, and the run says so.
// Abutting as stored (30 s each), but the host places a negative start at 0: neither the
// recording stored before 1970 nor the one after it joins another's trace.
TEST(ZarnsdArchive, ARecordingStoredBefore1970IsATraceOfItsOwnAtZero) {
  struct Case {
    const char* label;
    std::int32_t firstStart, secondStart;
    bool secondBefore1970;
  };
  for (const Case c :
       {Case{"both before 1970", -100, -70, true}, Case{"the next one at 1970", -30, 0, false}}) {
    SCOPED_TRACE(c.label);
    fx::TempDir dir;
    writeCard(dir / "card", {recording("A.sd", c.firstStart, 3000, 1),
                             recording("B.sd", c.secondStart, 3000, 2)});
    const RunResult run = runZarnsd(
        {"archive", (dir / "card").string(), "-o", (dir / "sds").string(), "--network", "ZN"},
        dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("A.sd: its stored start " + std::to_string(c.firstStart) +
                           " lies before 1970"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("B.sd: its stored start " + std::to_string(c.secondStart) +
                           " lies before 1970") != std::string::npos,
              c.secondBefore1970)
        << run.err;
    const std::vector<ReadRecord> records =
        readRecords((dir / "sds/1970/ZN/201/HHZ.D/ZN.201..HHZ.D.1970.001").string());
    const auto traces = tracesByChannel(records);
    ASSERT_EQ(traces.size(), 1u);
    const std::vector<ReadTrace>& hhz = traces.begin()->second;
    ASSERT_EQ(hhz.size(), 2u);
    for (const ReadTrace& trace : hhz) {
      EXPECT_EQ(trace.start, 0);
      EXPECT_EQ(trace.words.size(), 3000u);
    }
  }
}

// A code given on the command line that is no SEED code is a usage error, found before any
// day file is made.
TEST(ZarnsdArchive, CommandLineCodesThatAreNoneAreUsageErrors) {
  fx::TempDir dir;
  writeCard(dir / "card", {recording("A.sd", kMidnight - 60, 3000, 1)});
  const std::vector<std::vector<std::string>> refused = {
      {"--network", "Z"},
      {"--station", "TOOLONG"},
      {"--location", "abc"},
      {"--channels", "HHZ", "HHN", "HHE", "HH", "HH5"},
  };
  for (const auto& extra : refused) {
    SCOPED_TRACE(extra[1]);
    std::vector<std::string> arguments{"archive", (dir / "card").string(), "-o",
                                       (dir / "sds").string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const RunResult run = runZarnsd(arguments, dir.path());
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("upper-case letters or digits"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "sds"));
  }
}

bool hasDayFile(const fs::path& root) {
  std::error_code error;
  for (auto entry = fs::recursive_directory_iterator(root, error);
       !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    if (entry->is_regular_file() && entry->path().filename().string().front() != '.' &&
        !isLockFile(entry->path())) {
      return true;
    }
  }
  return false;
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

// $STATION_SCHEMA names another copy of the schema than the checkout's own.
fs::path stationSchema() {
  const char* elsewhere = std::getenv("STATION_SCHEMA");
  return elsewhere != nullptr ? elsewhere : STATION_SCHEMA;
}

// xmllint's verdict on the file against the schema.
RunResult validateStationXml(const fx::TempDir& dir, const fs::path& xml) {
  RunResult run;
  const std::string command = "xmllint --noout --schema '" + stationSchema().string() + "' '" +
                              xml.string() + "' >'" + (dir / "lint").string() + "' 2>&1";
  run.exitCode = std::system(command.c_str());
  run.err = readFile(dir / "lint");
  return run;
}

std::vector<std::string> streamsOf(const Archive& archive) {
  std::vector<std::string> streams;
  for (const auto& [id, samples] : archive.samples) {
    streams.push_back(id);
  }
  return streams;
}

// Channels whose names say no orientation are non-specific instruments (Y), the band letter
// follows the sensor, empty cells of a table row mean the default code and `-` leaves a
// channel out, by the table or by the command line.
TEST(ZarnsdArchive, ChannelCodesFollowTheSensorAndAChannelCanBeLeftOut) {
  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    std::string table;  // written to stations.csv and given when not empty
    std::vector<std::string> streams;
  };
  const std::string header =
      "instrument,network,station,location,channel1,channel2,channel3,channel4,channel5";
  const Case cases[] = {
      {"defaults",
       {"--network", "ZN"},
       "",
       {"ZN.201..HHE", "ZN.201..HHN", "ZN.201..HHZ", "ZN.201..HY4", "ZN.201..HY5"}},
      {"a short-period sensor",
       {"--network", "ZN", "--sensor", "short-period"},
       "",
       {"ZN.201..EHE", "ZN.201..EHN", "ZN.201..EHZ", "ZN.201..EY4", "ZN.201..EY5"}},
      {"left out on the command line",
       {"--network", "ZN", "--channels", "HHZ", "HHN", "HHE", "-", "-"},
       "",
       {"ZN.201..HHE", "ZN.201..HHN", "ZN.201..HHZ"}},
      {"a row of empty channel cells",
       {},
       header + "\n201,ZN,ST02,00,,,,,\n",
       {"ZN.ST02.00.HHE", "ZN.ST02.00.HHN", "ZN.ST02.00.HHZ", "ZN.ST02.00.HY4", "ZN.ST02.00.HY5"}},
      {"a row that leaves channels out, for a short-period sensor",
       {},
       header + ",sensor\n201,ZN,ST02,,,XHN,,-,-,short-period\n",
       {"ZN.ST02..EHE", "ZN.ST02..EHZ", "ZN.ST02..XHN"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fx::TempDir dir;
    Recording r = recording("A.sd", kMidnight - 60, 3000, 1);
    r.fields.names = {"UD", "NS", "EW", "", ""};
    writeCard(dir / "card", {r});
    std::vector<std::string> arguments = c.arguments;
    if (!c.table.empty()) {
      std::ofstream(dir / "stations.csv") << c.table;
      arguments.insert(arguments.end(), {"--stations", (dir / "stations.csv").string()});
    }
    const fs::path xml = dir / "stations.xml";
    arguments.insert(arguments.end(), {"--stationxml", xml.string()});
    const ArchiveRun result = archiveCard(dir, arguments);
    ASSERT_EQ(result.run.exitCode, 0) << result.run.err;
    EXPECT_EQ(streamsOf(result.archive), c.streams);
    EXPECT_EQ(xpathTexts(xml, "//s:Channel/@code").size(), c.streams.size());
  }
}

// Two channels under one code would be one stream: refused before anything is archived.
TEST(ZarnsdArchive, AChannelCodeGivenToTwoChannelsIsRefused) {
  fx::TempDir dir;
  writeCard(dir / "card", {recording("A.sd", kMidnight - 60, 3000, 1)});
  const std::string header =
      "instrument,network,station,location,channel1,channel2,channel3,channel4,channel5\n";
  std::ofstream(dir / "twice.csv") << header << "201,ZN,ST01,,HHZ,HHN,HHE,HHZ,-\n";
  // The default for channel 2 (HHN) meets the code given to channel 1.
  std::ofstream(dir / "meets.csv") << header << "201,ZN,ST01,,HHN,,HHE,-,-\n";
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
  };
  const Case cases[] = {
      {{"--channels", "HHZ", "HHZ", "HHE", "HY4", "HY5"}, 2},
      {{"--stations", (dir / "twice.csv").string()}, 1},
      {{"--stations", (dir / "meets.csv").string()}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    const ArchiveRun result = archiveCard(dir, c.arguments);
    EXPECT_EQ(result.run.exitCode, c.exitCode) << result.run.err;
    EXPECT_NE(result.run.err.find("are both given the code"), std::string::npos) << result.run.err;
    EXPECT_TRUE(result.archive.samples.empty());
  }
}

TEST(ZarnsdArchive, StationXmlIsValidAndCarriesTheHeadersValues) {
  fx::TempDir dir;
  Recording r = recording("A.sd", kMidnight - 60, 3000, 1);
  r.fields.latitude = -33.4567f;
  r.fields.longitude = 151.2093f;
  r.fields.elevation = 4321.5f;  // metres, as stored
  r.fields.scale = {2.5e-7f, 1e-6f, 3.0f, 0.5f, 1.0f};
  r.fields.names = {"NS", "EW", "UD", "AUX4", "AUX5"};
  writeCard(dir / "card", {r});
  const fs::path xml = dir / "stations.xml";
  const ArchiveRun result = archiveCard(dir, {"--encoding", "steim2", "--stationxml", xml.string(),
                                              "--unit", "m/s", "--network", "ZN"});
  ASSERT_EQ(result.run.exitCode, 0) << result.run.err;
  const bool haveSchema = fs::exists(stationSchema());
  if (haveSchema) {
    const RunResult valid = validateStationXml(dir, xml);
    EXPECT_EQ(valid.exitCode, 0) << valid.err;
  }
  const std::string station = "/s:FDSNStationXML/s:Network[@code='ZN']/s:Station[@code='201']";
  EXPECT_EQ(std::stof(xpathTexts(xml, station + "/s:Latitude").at(0)), r.fields.latitude);
  EXPECT_EQ(std::stof(xpathTexts(xml, station + "/s:Longitude").at(0)), r.fields.longitude);
  EXPECT_EQ(std::stod(xpathTexts(xml, station + "/s:Elevation").at(0)), 4321.5);
  struct ChannelCase {
    const char* code;
    int channel;
    const char* azimuth;
    const char* dip;
  };
  for (const ChannelCase& c : {ChannelCase{"HHN", 0, "0", "0"}, ChannelCase{"HHE", 1, "90", "0"},
                               ChannelCase{"HHZ", 2, "0", "-90"}, ChannelCase{"HY4", 3, "", ""}}) {
    SCOPED_TRACE(c.code);
    const std::string channel = station + "/s:Channel[@code='" + c.code + "']";
    const auto texts = [&](const std::string& what) { return xpathTexts(xml, channel + what); };
    EXPECT_EQ(texts("/s:Azimuth"),
              c.azimuth[0] ? std::vector<std::string>{c.azimuth} : std::vector<std::string>{});
    EXPECT_EQ(texts("/s:Dip"),
              c.dip[0] ? std::vector<std::string>{c.dip} : std::vector<std::string>{});
    EXPECT_EQ(texts("/s:SampleRate"), std::vector<std::string>{"100"});
    EXPECT_EQ(texts("/@startDate"), std::vector<std::string>{"2023-11-14T23:59:00.000000Z"});
    EXPECT_EQ(texts("/@endDate"), std::vector<std::string>{"2023-11-14T23:59:29.990000Z"});
    const std::string sensitivity = "/s:Response/s:InstrumentSensitivity";
    EXPECT_DOUBLE_EQ(std::stod(texts(sensitivity + "/s:Value").at(0)),
                     1.0 / (static_cast<double>(r.fields.scale[c.channel]) * 1000.0));
    EXPECT_EQ(texts(sensitivity + "/s:InputUnits/s:Name"), std::vector<std::string>{"m/s"});
    EXPECT_EQ(texts(sensitivity + "/s:OutputUnits/s:Name"), std::vector<std::string>{"count"});
  }
  if (!haveSchema) {
    GTEST_SKIP() << "the FDSN StationXML schema is not at " << stationSchema()
                 << ": every value checked, the document not validated";
  }
}

// A gap makes two traces of one channel: its metadata spans both, from the first sample of
// the first to the last of the second, and so does the station's.
// A recorder that lost power restarted with its clock at a factory default: among twelve
// files of 2026 at 46.2345, 7.3456, the sixth is stamped 2020-01-01 at 0, 0. The archive
// leaves it out unless the user decides (a time correction, or --take-suspects), makes
// nothing of it when left out, and the station metadata states where the instrument stood.
TEST(ZarnsdArchive, ARecordingOfAClockResetIsLeftOutUnlessCorrectedOrTaken) {
  constexpr std::int32_t k2026 = 1772582400;            // 2026-03-04T00:00:00Z
  constexpr std::int32_t kFactoryDefault = 1577836800;  // 2020-01-01T00:00:00Z
  std::vector<Recording> card;
  for (int i = 0; i < 12; ++i) {
    Recording r = recording("F00" + std::to_string(10 + i) + ".sd", k2026 + i * 60, 6000,
                            static_cast<std::uint32_t>(i + 1));
    r.fields.latitude = 46.2345f;
    r.fields.longitude = 7.3456f;
    card.push_back(r);
  }
  card[5].fields.startTime = kFactoryDefault;
  card[5].fields.latitude = 0;
  card[5].fields.longitude = 0;
  Recording corrected = card[5];
  corrected.fields.startTime = k2026 + 5 * 60;
  struct Case {
    const char* label;
    const char* corrections;  // the table's rows, or none
    bool takeSuspects;
    const Recording* sixth;  // the sixth recording as the archive must hold it, or none
    const char* stationStart;
    const char* says;  // on stderr
  };
  const Case cases[] = {
      {"left out by default", nullptr, false, nullptr, "2026-03-04T00:00:00.000000Z",
       "zarnsd: instrument 201: 1 recording with a time or position that cannot be right, not "
       "archived: DIR/card/F0015.sd (stamped 2020-01-01T00:00:00Z, at 0, 0); correct their times "
       "with --time-corrections, or archive them as they are with --take-suspects\n"},
      // The path as the command names it (DIR stands for the test's folder).
      {"the true start given", "recording,start\nDIR/card/F0015.sd,2026-03-04T00:05:00Z\n", false,
       &corrected, "2026-03-04T00:00:00.000000Z", ""},
      {"an offset for a pattern",
       "recording,offset,start\n# the clock reset\nF001[5]*,194745900,\n", false, &corrected,
       "2026-03-04T00:00:00.000000Z", ""},
      // A corrected recording is judged again: an offset of 0 leaves it apart in time.
      {"a correction that leaves it apart", "recording,offset\nF0015.sd,0\n", false, nullptr,
       "2026-03-04T00:00:00.000000Z",
       "zarnsd: instrument 201: 1 recording with a time or position that cannot be right, not "
       "archived: DIR/card/F0015.sd (stamped 2020-01-01T00:00:00Z, at 0, 0); correct their "
       "times with --time-corrections, or archive them as they are with --take-suspects\n"},
      {"taken as it is", nullptr, true, &card[5], "2020-01-01T00:00:00.000000Z", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fx::TempDir dir;
    writeCard(dir / "card", card);
    const fs::path xml = dir / "stations.xml";
    std::vector<std::string> extra{"--stationxml", xml.string()};
    const auto inDir = [&](std::string text) {
      for (std::size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR")) {
        text.replace(at, 3, dir.path().string());
      }
      return text;
    };
    if (c.corrections != nullptr) {
      std::ofstream(dir / "corrections.csv") << inDir(c.corrections);
      extra.insert(extra.end(), {"--time-corrections", (dir / "corrections.csv").string()});
    }
    if (c.takeSuspects) {
      extra.push_back("--take-suspects");
    }
    const ArchiveRun result = archiveCard(dir, extra);
    ASSERT_EQ(result.run.exitCode, 0) << result.run.err;
    EXPECT_EQ(result.run.err, inDir(c.says));
    EXPECT_EQ(fs::exists(dir / "sds/2020"), c.sixth == &card[5]) << "a folder of 2020";
    Samples expected;
    for (std::size_t i = 0; i < card.size(); ++i) {
      const Recording* r = i == 5 ? c.sixth : &card[i];
      if (r != nullptr) {
        expectSamples(expected, *r, "XX.201.", false);
      }
    }
    expectSameSamples(result.archive.samples, expected);
    const std::string station = "/s:FDSNStationXML/s:Network/s:Station[@code='201']";
    EXPECT_EQ(xpathTexts(xml, station + "/@startDate"), std::vector<std::string>{c.stationStart});
    EXPECT_EQ(xpathTexts(xml, station + "/s:Latitude"), std::vector<std::string>{"46.2345"});
    EXPECT_EQ(xpathTexts(xml, station + "/s:Channel[@code='HHZ']/s:Longitude"),
              std::vector<std::string>{"7.3456"});
  }
}

// A recording suspect only by its position (a receiver that lost its fix while the clock ran
// on) is left out by default; an offset of 0 vouches for its time and it is archived.
TEST(ZarnsdArchive, AnOffsetOf0TakesARecordingSuspectOnlyByItsPosition) {
  std::vector<Recording> card;
  for (int i = 0; i < 12; ++i) {
    Recording r = recording("F00" + std::to_string(10 + i) + ".sd", kMidnight + i * 60, 6000,
                            static_cast<std::uint32_t>(i + 1));
    r.fields.latitude = i == 7 ? 0.0f : 46.2345f;
    r.fields.longitude = i == 7 ? 0.0f : 7.3456f;
    card.push_back(r);
  }
  for (const bool vouched : {false, true}) {
    SCOPED_TRACE(vouched ? "an offset of 0" : "by default");
    fx::TempDir dir;
    writeCard(dir / "card", card);
    std::ofstream(dir / "corrections.csv") << "recording,offset\nF0017.sd,0\n";
    std::vector<std::string> extra;
    if (vouched) {
      extra = {"--time-corrections", (dir / "corrections.csv").string()};
    }
    const ArchiveRun result = archiveCard(dir, extra);
    ASSERT_EQ(result.run.exitCode, 0) << result.run.err;
    EXPECT_EQ(result.run.err.find("F0017.sd (at 0, 0)") != std::string::npos, !vouched)
        << result.run.err;
    Samples expected;
    for (std::size_t i = 0; i < card.size(); ++i) {
      if (vouched || i != 7) {
        expectSamples(expected, card[i], "XX.201.", false);
      }
    }
    expectSameSamples(result.archive.samples, expected);
  }
}

TEST(ZarnsdArchive, StationXmlOfAChannelOfSeveralTracesSpansThemAll) {
  fx::TempDir dir;
  writeCard(dir / "card",
            {recording("A.sd", kMidnight - 60, 3000, 1), recording("B.sd", kMidnight - 20, 3000, 2),
             recording("C.sd", kMidnight + 30, 1000, 3)});
  const fs::path xml = dir / "stations.xml";
  const ArchiveRun result = archiveCard(dir, {"--stationxml", xml.string()});
  ASSERT_EQ(result.run.exitCode, 0) << result.run.err;
  const std::string station = "/s:FDSNStationXML/s:Network[@code='XX']/s:Station[@code='201']";
  for (const std::string& node : {station, station + "/s:Channel[@code='HHZ']"}) {
    SCOPED_TRACE(node);
    EXPECT_EQ(xpathTexts(xml, node + "/@startDate"),
              std::vector<std::string>{"2023-11-14T23:59:00.000000Z"});
    EXPECT_EQ(xpathTexts(xml, node + "/@endDate"),
              std::vector<std::string>{"2023-11-15T00:00:39.990000Z"});
  }
  EXPECT_EQ(xpathTexts(xml, station + "/s:Channel").size(), 5u) << "one channel a code";
}

// A position StationXML cannot state writes no metadata and fails the run, while the day
// files are archived all the same.
TEST(ZarnsdArchive, APositionStationXmlCannotStateWritesNoMetadataButTheDays) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    float latitude, longitude, elevation;
    const char* says;
  };
  const Case cases[] = {
      {kNan, 10.0f, 0.0f, "the latitude nan lies outside -90 to below 90 degrees"},
      {90.5f, 10.0f, 0.0f, "the latitude 90.5 lies outside -90 to below 90 degrees"},
      {90.0f, 10.0f, 0.0f, "the latitude 90 lies outside -90 to below 90 degrees"},
      {-90.25f, 10.0f, 0.0f, "the latitude -90.25 lies outside -90 to below 90 degrees"},
      {45.0f, 180.5f, 0.0f, "the longitude 180.5 lies outside -180 to 180 degrees"},
      {45.0f, -kInf, 0.0f, "the longitude -inf lies outside -180 to 180 degrees"},
      {45.0f, kNan, 0.0f, "the longitude nan lies outside -180 to 180 degrees"},
      {45.0f, 10.0f, kInf, "the elevation inf is not a number of metres"},
      {45.0f, 10.0f, kNan, "the elevation nan is not a number of metres"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    fx::TempDir dir;
    Recording r = recording("A.sd", kMidnight - 60, 3000, 1);
    r.fields.latitude = c.latitude;
    r.fields.longitude = c.longitude;
    r.fields.elevation = c.elevation;
    writeCard(dir / "card", {r});
    const fs::path xml = dir / "stations.xml";
    const ArchiveRun result = archiveCard(dir, {"--stationxml", xml.string()});
    EXPECT_EQ(result.run.exitCode, 1);
    EXPECT_NE(result.run.err.find("zarnsd: " + (dir / "card" / "A.sd").string() + ": " + c.says +
                                  ": no station metadata is written"),
              std::string::npos)
        << result.run.err;
    EXPECT_FALSE(fs::exists(xml));
    EXPECT_EQ(result.archive.samples.size(), 5u) << "every channel archived";
    EXPECT_EQ(result.archive.samples.begin()->second.size(), 3000u);
  }
}

// Counts of a channel without a usable scale have no sensitivity: that channel's metadata
// leaves it out (the schema allows it), says so, and stays valid; the others keep theirs.
TEST(ZarnsdArchive, CountsWithoutAUsableScaleHaveNoSensitivity) {
  for (const std::string encoding : {"steim2", "float32"}) {
    SCOPED_TRACE(encoding);
    fx::TempDir dir;
    Recording r = recording("A.sd", kMidnight - 60, 3000, 1);
    r.fields.scale = {0.0f, std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN(), -2.0f, 1e-6f};
    writeCard(dir / "card", {r});
    const fs::path xml = dir / "stations.xml";
    const ArchiveRun result =
        archiveCard(dir, {"--encoding", encoding, "--stationxml", xml.string(), "--channels", "HH1",
                          "HH2", "HH3", "HH4", "HH5"});
    ASSERT_EQ(result.run.exitCode, 0) << result.run.err;
    const bool counts = encoding == "steim2";
    const std::string recordingPath = (dir / "card" / "A.sd").string();
    for (const char* scale :
         {"HH1 has the scale 0", "HH2 has the scale inf", "HH3 has the scale nan"}) {
      const std::string says = "zarnsd: " + recordingPath + ": channel " + scale +
                               ": its station metadata gives no sensitivity for the counts";
      EXPECT_EQ(result.run.err.find(says) != std::string::npos, counts) << result.run.err;
    }
    EXPECT_EQ(result.archive.samples.size(), 5u) << "every channel archived";
    const std::string station = "/s:FDSNStationXML/s:Network/s:Station";
    const auto value = [&](const char* channel) {
      return xpathTexts(xml, station + "/s:Channel[@code='" + channel +
                                 "']/s:Response/s:InstrumentSensitivity/s:Value");
    };
    for (const char* channel : {"HH1", "HH2", "HH3"}) {
      EXPECT_EQ(value(channel).size(), counts ? 0u : 1u) << channel;
    }
    ASSERT_EQ(value("HH4").size(), 1u);
    EXPECT_EQ(std::stod(value("HH4").at(0)), counts ? 1.0 / (-2.0 * 1000.0) : 1.0);
    ASSERT_EQ(value("HH5").size(), 1u);
    if (fs::exists(stationSchema())) {
      const RunResult valid = validateStationXml(dir, xml);
      EXPECT_EQ(valid.exitCode, 0) << valid.err;
    }
  }
}

pid_t startZarnsd(const std::vector<std::string>& arguments, const fs::path& workDir) {
  std::vector<std::string> all{std::getenv("ZARNSD")};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : all) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = (workDir / "spawned.out").string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Interrupted once the first day file is in place: every day file is then as a complete
// run makes it, or not there, and no temporary is left.
TEST(ZarnsdArchive, AnInterruptedRunLeavesEveryDayFileOldOrComplete) {
  fx::TempDir dir;
  fs::create_directories(dir / "card");
  for (int day = 0; day < 3; ++day) {
    const RunResult gen =
        runZarnsd({"gen", "-o", (dir / "card" / ("D" + std::to_string(day) + ".sd")).string(),
                   "--start", std::to_string(kMidnight + day * 86400), "--duration", "86400",
                   "--rate", "20", "--content", "noise", "--amplitude", "3000"},
                  dir.path());
    ASSERT_EQ(gen.exitCode, 0) << gen.err;
  }
  const std::vector<std::string> common{
      "archive", (dir / "card").string(), "--threads", "1", "--encoding", "steim2"};
  std::vector<std::string> complete = common;
  complete.insert(complete.end(), {"-o", (dir / "complete").string()});
  ASSERT_EQ(runZarnsd(complete, dir.path()).exitCode, 0);
  const Archive whole = readArchive(dir / "complete", false);

  std::vector<std::string> interrupted = common;
  interrupted.insert(interrupted.end(), {"-o", (dir / "sds").string()});
  const pid_t pid = startZarnsd(interrupted, dir.path());
  ASSERT_GT(pid, 0);
  int status = 0;
  bool ended = false;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ended && std::chrono::steady_clock::now() < giveUp) {
    if (hasDayFile(dir / "sds")) {
      kill(pid, SIGINT);
      break;
    }
    ended = waitpid(pid, &status, WNOHANG) == pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!ended) {
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
  }
  ASSERT_TRUE(WIFEXITED(status));
  const std::string said = readFile(dir / "spawned.out");
  EXPECT_EQ(WEXITSTATUS(status), 1) << said;
  EXPECT_NE(said.find("interrupted"), std::string::npos) << said;
  const Archive left = readArchive(dir / "sds", false);
  EXPECT_LT(left.bytes.size(), whole.bytes.size()) << "the run was not interrupted";
  for (const auto& [file, bytes] : left.bytes) {
    ASSERT_TRUE(whole.bytes.contains(file)) << file;
    EXPECT_TRUE(bytes == whole.bytes.at(file)) << file << " is not complete";
  }
}

// Two runs into one ROOT at once, the mornings and the afternoons of the same days from two
// cards: the second waits for the first, and the archive holds every sample of both.
TEST(ZarnsdArchive, TwoRunsAtOnceIntoOneRootLoseNoSample) {
  fx::TempDir dir;
  const Recording morning = recording("A.sd", kMidnight + 3600, 60000, 1);
  const Recording afternoon = recording("B.sd", kMidnight + 12 * 3600, 60000, 2);
  writeCard(dir / "mornings", {morning});
  writeCard(dir / "afternoons", {afternoon});
  constexpr int kPairs = 20;
  const RunResult runs = runShell(
      "cd '" + dir.path().string() + "' || exit 1\nfor i in $(seq " + std::to_string(kPairs) +
          "); do\n"
          "  \"$ZARNSD\" archive mornings -o sds$i --threads 2 >/dev/null 2>m$i & m=$!\n"
          "  \"$ZARNSD\" archive afternoons -o sds$i --threads 2 >/dev/null 2>a$i & a=$!\n"
          "  wait $m || exit 1; wait $a || exit 1\n"
          "done",
      dir.path());
  ASSERT_EQ(runs.exitCode, 0) << runs.err;
  Samples expected;
  expectSamples(expected, morning, "XX.201.", false);
  expectSamples(expected, afternoon, "XX.201.", false);
  for (int i = 1; i <= kPairs; ++i) {
    SCOPED_TRACE("pair " + std::to_string(i));
    expectSameSamples(readArchive(dir / ("sds" + std::to_string(i))).samples, expected);
  }
}

// A run that cannot have the archive to itself within --wait archives nothing and says why;
// one that has it removes what a killed run's temporaries left beside its day files.
TEST(ZarnsdArchive, ARunHoldsTheArchiveAloneAndClearsAKilledRunsTemporaries) {
  fx::TempDir dir;
  const Recording r = recording("A.sd", kMidnight + 60, 3000, 1);
  writeCard(dir / "card", {r});
  fs::create_directories(dir / "sds" / ".zarnsd");
  const int held = open((dir / "sds/.zarnsd/lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const ArchiveRun refused = archiveCard(dir, {"--wait", "1"});
  EXPECT_EQ(refused.run.exitCode, 1);
  EXPECT_NE(refused.run.err.find("another archive run still holds the archive after 1 s: "
                                 "nothing archived"),
            std::string::npos)
      << refused.run.err;
  EXPECT_TRUE(refused.archive.bytes.empty());
  close(held);

  const fs::path folder = dir / "sds/2023/XX/201/HHZ.D";
  fs::create_directories(folder);
  const fs::path stale = folder / ".XX.201..HHZ.D.2023.319.part-1234567";
  const fs::path other = folder / ".XX.201..HHZ.D.2023.319.part-notours";
  fx::writeBytes(stale, {'x'});
  fx::writeBytes(other, {'y'});
  const RunResult run =
      runZarnsd({"archive", (dir / "card").string(), "-o", (dir / "sds").string()}, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(other)) << "a file that is no temporary of ours stays";
}

// A day file that does not read whole as the archive writes it is never rewritten: the run
// names it and its damage, archives the other days and ends with status 1.
TEST(ZarnsdArchive, ADamagedDayFileIsLeftAsItIsAndNamed) {
  fx::TempDir dir;
  const Recording first = recording("A.sd", kMidnight - 60, 3000, 1);
  const Recording second = recording("B.sd", kMidnight - 20, 6000, 2);  // on into day 319
  writeCard(dir / "card1", {first});
  writeCard(dir / "card2", {second});
  const std::string day318 = "2023/XX/201/HHZ.D/XX.201..HHZ.D.2023.318";
  const std::string day319 = "2023/XX/201/HHZ.D/XX.201..HHZ.D.2023.319";
  ASSERT_EQ(
      runZarnsd({"archive", (dir / "card2").string(), "-o", (dir / "later").string()}, dir.path())
          .exitCode,
      0);
  const std::string laterDay = readFile(dir / "later" / day319);
  const auto setByte = [](std::size_t at, char value) {
    return [at, value](std::string& bytes) { bytes[at] = value; };
  };
  struct Case {
    const char* label;
    std::function<void(std::string&)> damage;  // on the day file's bytes
    const char* says;
  };
  const std::vector<Case> cases = {
      {"cut short", [](std::string& bytes) { bytes.resize(bytes.size() - 1000); },
       "record 3 (from byte 8192) is cut short: 3096 of its 4096 bytes are there"},
      {"a damaged header byte", setByte(6, 'X'), "record 1 (from byte 0) is no miniSEED record"},
      {"quality R", setByte(4096 + 6, 'R'), "record 2 (from byte 4096) has the quality R"},
      {"the year 0", [](std::string& bytes) { bytes[20] = bytes[21] = 0; },
       "holds samples of another day"},
      {"another day's file", [&](std::string& bytes) { bytes = laterDay; },
       "holds samples of another day, from 2023-11-15T00:00:00"},
      {"empty", [](std::string& bytes) { bytes.clear(); }, "is empty, no day file"},
      {"a FIFO", nullptr, "is no regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dir / "sds");
    ASSERT_EQ(archiveCard(dir, {}, "card1").run.exitCode, 0);
    const fs::path damaged = dir / "sds" / day318;
    if (c.damage) {
      std::string bytes = readFile(damaged);
      c.damage(bytes);
      std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
    } else {
      fs::remove(damaged);
      ASSERT_EQ(mkfifo(damaged.c_str(), 0644), 0);
    }
    const std::string before = c.damage ? readFile(damaged) : "";
    // Bounded: a run that blocks on the day file fails here instead of hanging the suite.
    const RunResult run =
        runShell("timeout -s KILL 60 \"$ZARNSD\" archive '" + (dir / "card2").string() + "' -o '" +
                     (dir / "sds").string() + "'",
                 dir.path());
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("zarnsd: " + damaged.string() + ": " + c.says), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("left as it is, nothing merged into it"), std::string::npos) << run.err;
    if (c.damage) {
      EXPECT_TRUE(readFile(damaged) == before) << "the damaged day file was rewritten";
    }
    EXPECT_TRUE(fs::exists(dir / "sds" / day319)) << "the other days are archived";
  }
}

// A card at another rate than the archive's over the same times replaces nothing, with or
// without --replace: the archive's samples stay, the card's off their times are reported as
// not archived, and everything else of the card is archived.
TEST(ZarnsdArchive, ACardAtAnotherRateOverTheArchivesTimesLosesNothing) {
  struct Case {
    const char* label;
    std::vector<Recording> archive;  // at 10 Hz
    Recording card;                  // at 20 Hz
    std::int64_t cardFrom, cardTo;   // the card's samples the archive gains
  };
  const auto at = [](Recording r, float rate) {
    r.fields.sampleRate = rate;
    return r;
  };
  const std::vector<Case> cases = {
      {"one trace",
       {at(recording("A.sd", kMidnight + 600, 2000, 1), 10.0f)},
       at(recording("C.sd", kMidnight + 700, 4000, 3), 20.0f),
       2000,
       4000},
      {"two traces",
       {at(recording("A.sd", kMidnight + 600, 1000, 1), 10.0f),
        at(recording("B.sd", kMidnight + 750, 1000, 2), 10.0f)},
       at(recording("C.sd", kMidnight + 650, 3000, 3), 20.0f),
       1000,
       2000},
  };
  for (const Case& c : cases) {
    for (const bool replace : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (replace ? ", --replace" : ""));
      fx::TempDir dir;
      writeCard(dir / "card1", c.archive);
      writeCard(dir / "card2", {c.card});
      std::vector<std::string> codes{"--channels", "HHZ", "HHN", "HHE", "HY4", "HY5"};
      ASSERT_EQ(archiveCard(dir, codes, "card1").run.exitCode, 0);
      if (replace) {
        codes.push_back("--replace");
      }
      const ArchiveRun run = archiveCard(dir, codes, "card2");
      EXPECT_EQ(run.run.exitCode, 1) << run.run.err;
      EXPECT_NE(run.run.err.find("at 20 Hz overlap the archive's at 10 Hz off its sample times: "
                                 "not archived, the archive's kept"),
                std::string::npos)
          << run.run.err;
      Samples expected;
      for (const Recording& r : c.archive) {
        expectSamples(expected, r, "XX.201.", false);
      }
      expectSamples(expected, c.card, "XX.201.", false, c.cardFrom, c.cardTo);
      expectSameSamples(run.archive.samples, expected);
    }
  }
}

// The conflict report gives the first and the last sample that differ, not the overlap's.
TEST(ZarnsdArchive, AConflictIsReportedFromItsFirstToItsLastDifferingSample) {
  fx::TempDir dir;
  const Recording first = recording("A.sd", kMidnight + 60, 3000, 1);
  Recording again = first;
  for (std::size_t k = 1200; k < 1300; ++k) {
    again.records[k][0] ^= 1;
  }
  writeCard(dir / "card1", {first});
  writeCard(dir / "card2", {again});
  ASSERT_EQ(archiveCard(dir, {}, "card1").run.exitCode, 0);
  const ArchiveRun run = archiveCard(dir, {}, "card2");
  EXPECT_EQ(run.run.exitCode, 0) << run.run.err;
  EXPECT_NE(run.run.err.find("HHZ.D.2023.319: 100 samples from 2023-11-15T00:01:12.000000Z to "
                             "2023-11-15T00:01:12.990000Z differ from the card's"),
            std::string::npos)
      << run.run.err;
}

// Two channels of an instrument given one code would share one stream of day files: refused
// before any work, as a usage error on the command line and as a failure in a table row.
TEST(ZarnsdArchive, TwoChannelsGivenOneCodeAreRefusedBeforeAnyWork) {
  fx::TempDir dir;
  writeCard(dir / "card", {recording("A.sd", kMidnight - 60, 3000, 1)});
  std::ofstream(dir / "stations.csv")
      << "instrument,network,station,location,channel1,channel2,channel3,channel4,channel5\n"
      << "201,ZN,ST01,00,EHZ,EHN,EHE,EH4,EHN\n";
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"--channels", "HHZ", "HHZ", "HHE", "HH4", "HH5"},
       2,
       "zarnsd: --channels: channels 1 and 2 are both given the code HHZ"},
      {{"--stations", (dir / "stations.csv").string()},
       1,
       "zarnsd: " + (dir / "stations.csv").string() +
           ":2: channels 2 and 5 are both given the code EHN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const ArchiveRun run = archiveCard(dir, c.options);
    EXPECT_EQ(run.run.exitCode, c.status);
    EXPECT_NE(run.run.err.find(c.says), std::string::npos) << run.run.err;
    EXPECT_FALSE(fs::exists(dir / "sds"));
  }
}

// Two instruments a station table gives one station's codes: one after the other they are
// one station's days; at the same times the later one is not archived, and the run says so.
TEST(ZarnsdArchive, TwoInstrumentsWithOneStationsCodesAtOnceAreNotMixed) {
  fx::TempDir dir;
  const Recording first = recording("A.sd", kMidnight + 60, 3000, 1, 201);
  const Recording overlapping = recording("B.sd", kMidnight + 80, 3000, 2, 202);
  const Recording after = recording("C.sd", kMidnight + 200, 3000, 3, 202);
  std::ofstream(dir / "stations.csv") << "instrument,network,station,location\n"
                                      << "201,ZN,ST01,\n"
                                      << "202,ZN,ST01,\n";
  for (const bool atOnce : {true, false}) {
    SCOPED_TRACE(atOnce ? "at the same times" : "one after the other");
    fs::remove_all(dir / "card");
    fs::remove_all(dir / "sds");
    writeCard(dir / "card", {first, atOnce ? overlapping : after});
    const ArchiveRun run = archiveCard(dir, {"--stations", (dir / "stations.csv").string()});
    EXPECT_EQ(run.run.exitCode, atOnce ? 1 : 0) << run.run.err;
    EXPECT_EQ(run.run.err.find((dir / "card" / "B.sd").string() +
                               ": instrument 202 is given the codes ZN.ST01. that instrument 201 "
                               "has over the same times") != std::string::npos,
              atOnce)
        << run.run.err;
    Samples expected;
    expectSamples(expected, first, "ZN.ST01.", false);
    if (!atOnce) {
      expectSamples(expected, after, "ZN.ST01.", false);
    }
    expectSameSamples(run.archive.samples, expected);
  }
}

// --stationxml with --force never replaces an input of the run or a file of the archive:
// refused before any work, the file as it was.
TEST(ZarnsdArchive, StationXmlNeverReplacesAnInputOrTheArchivesFiles) {
  fx::TempDir dir;
  writeCard(dir / "card", {recording("A.sd", kMidnight + 60, 3000, 1)});
  std::ofstream(dir / "stations.csv") << "instrument,network,station,location\n201,ZN,ST01,\n";
  const std::string stations = (dir / "stations.csv").string();
  ASSERT_EQ(archiveCard(dir, {"--stations", stations}).run.exitCode, 0);
  fs::create_symlink(dir / "card" / "A.sd", dir / "link.xml");
  const fs::path dayFile = dir / "sds/2023/ZN/ST01/HHZ.D/ZN.ST01..HHZ.D.2023.319";
  struct Case {
    fs::path xml;
    const char* says;
  };
  const std::vector<Case> cases = {
      {dayFile, "lies in the archive's folders"},
      {dir / "sds/2023/elsewhere.xml", "lies in the archive's folders"},
      {dir / "card" / "A.sd", "is the recording"},
      {dir / "link.xml", "is the recording"},
      {dir / "stations.csv", "is the station table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    const std::string before = fs::exists(c.xml) ? readFile(c.xml) : "";
    const RunResult run =
        runZarnsd({"archive", (dir / "card").string(), "-o", (dir / "sds").string(), "--stations",
                   stations, "--force", "--stationxml", c.xml.string()},
                  dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the station metadata may not replace it"), std::string::npos)
        << run.err;
    EXPECT_EQ(fs::exists(c.xml) ? readFile(c.xml) : "", before);
  }
  const RunResult beside =
      runZarnsd({"archive", (dir / "card").string(), "-o", (dir / "sds").string(), "--stations",
                 stations, "--stationxml", (dir / "sds/stations.xml").string()},
                dir.path());
  EXPECT_EQ(beside.exitCode, 0) << "a file directly in the root is the user's: " << beside.err;
}

// A recording cut short while the run reads it: its days not yet read are not archived, each
// said with the recording's name, the summary counts it and the run ends with status 1.
TEST(ZarnsdArchive, ARecordingCutShortDuringTheRunIsNamedAndCounted) {
  fx::TempDir dir;
  fs::create_directories(dir / "card");
  const fs::path days = dir / "card" / "DAYS.sd";
  const RunResult gen =
      runZarnsd({"gen", "-o", days.string(), "--start", std::to_string(kMidnight), "--duration",
                 std::to_string(6 * 86400), "--rate", "20", "--content", "noise"},
                dir.path());
  ASSERT_EQ(gen.exitCode, 0) << gen.err;
  const pid_t pid = startZarnsd({"archive", (dir / "card").string(), "-o", (dir / "sds").string(),
                                 "--threads", "1", "--encoding", "steim2"},
                                dir.path());
  ASSERT_GT(pid, 0);
  int status = 0;
  bool ended = false;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ended && std::chrono::steady_clock::now() < giveUp) {
    if (hasDayFile(dir / "sds")) {
      fs::resize_file(days, 65536);
      break;
    }
    ended = waitpid(pid, &status, WNOHANG) == pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!ended) {
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
  }
  ASSERT_TRUE(WIFEXITED(status));
  const std::string said = readFile(dir / "spawned.out");
  EXPECT_EQ(WEXITSTATUS(status), 1) << said;
  EXPECT_NE(said.find("zarnsd: " + days.string() + ": the file could not be read past record"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("1 recording could not be read whole and is not archived whole"),
            std::string::npos)
      << said;
}

// Every message is one line starting "zarnsd: ", whatever bytes the names it gives hold.
TEST(ZarnsdArchive, NamesWithAnyBytesKeepEachMessageOnOneLine) {
  fx::TempDir dir;
  writeCard(dir / "card", {recording("A\nB.sd", kMidnight + 60, 3000, 1, 202),
                           recording("C\xff.sd", kMidnight + 60, 3000, 2, 203)});
  std::ofstream(dir / "stations.csv") << "instrument,network,station,location\n201,ZN,ST01,\n";
  const ArchiveRun run = archiveCard(dir, {"--stations", (dir / "stations.csv").string()});
  EXPECT_EQ(run.run.exitCode, 1);
  EXPECT_NE(run.run.err.find("A\\x0AB.sd: instrument 202"), std::string::npos) << run.run.err;
  EXPECT_NE(run.run.err.find("C\\xFF.sd: instrument 203"), std::string::npos) << run.run.err;
  std::istringstream lines(run.run.err);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("zarnsd: ", 0), 0u) << line;
  }
}

// Runs the tool with its stderr into a pipe whose reader is gone; the wait status.
int runWithClosedStderr(const std::vector<std::string>& arguments) {
  std::vector<std::string> all{std::getenv("ZARNSD")};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : all) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  close(ends[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return status;
}

// With nobody reading its messages (`2>&1 | head` after head has gone) the run still ends by
// itself, its day files complete and no temporary left.
TEST(ZarnsdArchive, AClosedPipeOnStderrDoesNotEndTheRun) {
  fx::TempDir dir;
  const Recording first = recording("A.sd", kMidnight - 60, 3000, 1);
  const Recording second = overlapping(first, 5, false);
  writeCard(dir / "card1", {first});
  // A second card over the first's last seconds, with other samples: conflicts said on stderr.
  writeCard(dir / "card2", {second});
  ASSERT_EQ(archiveCard(dir, {}, "card1").run.exitCode, 0);
  const int status = runWithClosedStderr(
      {"archive", (dir / "card2").string(), "-o", (dir / "sds").string(), "--replace"});
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  Samples expected;
  expectSamples(expected, first, "XX.201.", false, 0, 2500);
  expectSamples(expected, second, "XX.201.", false);
  expectSameSamples(readArchive(dir / "sds").samples, expected);
}

// A write that fails (here a file size limit, as a full disk would) stops the run at the
// first day file, leaving the others as they were and no temporary.
TEST(ZarnsdArchive, AFailedWriteStopsTheRunAtTheFirstDayFile) {
  fx::TempDir dir;
  Recording r = recording("A.sd", kMidnight, 3 * 86400, 1);
  r.fields.sampleRate = 1.0f;
  writeCard(dir / "card", {r});
  const RunResult run =
      runShell("trap '' XFSZ; ulimit -f 100; \"$ZARNSD\" archive '" + (dir / "card").string() +
                   "' -o '" + (dir / "sds").string() + "' --threads 1",
               dir.path());
  EXPECT_EQ(run.exitCode, 1) << run.err;
  std::size_t failed = 0;
  for (std::size_t at = run.err.find("cannot write"); at != std::string::npos;
       at = run.err.find("cannot write", at + 1)) {
    ++failed;
  }
  EXPECT_EQ(failed, 1u) << run.err;
  EXPECT_NE(run.err.find("stopped at the first day file that could not be written"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(readArchive(dir / "sds").bytes.empty());
}

// A file system of a few megabytes, mounted for the test and unmounted after it; for root
// only (a test not run as root, or where the mount is refused, is skipped).
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& at, const std::string& size) : at_(at) {
    fs::create_directories(at_);
    mounted_ =
        geteuid() == 0 && mount("tmpfs", at_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) {
      umount2(at_.c_str(), MNT_DETACH);
    }
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// A full disk: the run ends with status 1, counts exactly the day files that are complete
// (those on the disk, each holding its whole day), names every stream and day that is not,
// and writes no station metadata.
TEST(ZarnsdArchive, AFullDiskEndsWithWhatIsCompleteAndWhatIsNot) {
  fx::TempDir dir;
  const SmallFileSystem disk(dir / "disk", "2m");
  if (!disk.mounted()) {
    GTEST_SKIP() << "needs root to mount a small file system";
  }
  // 1 Hz for three days: a day file of about 350 kB each, 15 of them, more than the disk holds.
  Recording r = recording("A.sd", kMidnight, 3 * 86400, 1);
  r.fields.sampleRate = 1.0f;
  writeCard(dir / "card", {r});
  const fs::path root = dir / "disk/sds";
  const fs::path xml = dir / "stations.xml";
  std::vector<std::string> arguments{"archive",     (dir / "card").string(), "-o",
                                     root.string(), "--stationxml",          xml.string(),
                                     "--channels"};
  arguments.insert(arguments.end(), kChannels100Hz.begin(), kChannels100Hz.end());
  const RunResult run = runZarnsd(arguments, dir.path());
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_FALSE(fs::exists(xml));
  EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;

  const Archive archive = readArchive(root);
  std::set<std::pair<std::string, int>> present;  // stream and day from the first
  for (const auto& [relative, bytes] : archive.bytes) {
    const std::string name = fs::path(relative).filename().string();
    present.insert(
        {name.substr(0, name.find(".D.")), std::stoi(name.substr(name.size() - 3)) - 319});
  }
  Samples all;
  expectSamples(all, r, "XX.201.", false);
  Samples expected;
  std::vector<std::pair<std::string, int>> missing;
  for (const auto& [id, samples] : all) {
    for (int day = 0; day < 3; ++day) {
      if (!present.contains({id, day})) {
        missing.push_back({id, day});
      }
    }
    for (const auto& [time, word] : samples) {
      const auto day = static_cast<int>((time - MS_EPOCH2HPTIME(hptime_t{kMidnight})) /
                                        (86400 * hptime_t{HPTMODULUS}));
      if (present.contains({id, day})) {
        expected[id][time] = word;
      }
    }
  }
  ASSERT_FALSE(present.empty()) << run.err;
  ASSERT_FALSE(missing.empty());
  for (auto& [id, samples] : all) {
    expected.try_emplace(id);
  }
  Samples actual = archive.samples;
  for (auto& [id, samples] : all) {
    actual.try_emplace(id);
  }
  expectSameSamples(actual, expected);

  const std::string complete = std::to_string(present.size());
  EXPECT_EQ(run.out.substr(0, run.out.find(" written")),
            "stopped: " + complete + " day files complete under " + root.string() + " (" + complete)
      << run.out;
  const std::size_t failed = std::stoul(run.out.substr(run.out.find("), ") + 3));
  const std::size_t notReached =
      std::stoul(run.out.substr(run.out.find("written, ", run.out.find("), ")) + 9));
  EXPECT_GE(failed, 1u) << run.out;
  EXPECT_EQ(failed + notReached, missing.size()) << run.out;
  const char* days[] = {"2023-11-15", "2023-11-16", "2023-11-17"};
  for (const auto& [id, day] : missing) {
    const std::size_t line = run.err.find("zarnsd: " + id + ": day");
    ASSERT_NE(line, std::string::npos) << id << "\n" << run.err;
    const std::string text = run.err.substr(line, run.err.find('\n', line) - line);
    EXPECT_NE(text.find(days[day]), std::string::npos) << text;
  }
}

// Records are timed to the microsecond: a rate whose samples lie closer is refused, one at
// the limit is archived so that the same card again changes no byte.
TEST(ZarnsdArchive, RatesFasterThanRecordTimesCanTellApartAreRefused) {
  for (const float rate : {1e7f, 1e38f, 1e6f}) {
    SCOPED_TRACE(rate);
    fx::TempDir dir;
    Recording r = recording("A.sd", kMidnight + 60, 20000, 1);
    r.fields.sampleRate = rate;
    writeCard(dir / "card", {r});
    const ArchiveRun first = archiveCard(dir, {});
    if (rate > 1e6f) {
      EXPECT_EQ(first.run.exitCode, 1);
      EXPECT_NE(first.run.err.find("lies above 1000000 samples a second"), std::string::npos)
          << first.run.err;
      EXPECT_TRUE(first.archive.bytes.empty());
      continue;
    }
    ASSERT_EQ(first.run.exitCode, 0) << first.run.err;
    EXPECT_EQ(archiveCard(dir, {}).archive.bytes, first.archive.bytes);
  }
}

// Whether the process's main thread blocks `signal` (as the run's interrupt watch does),
// polled for up to ten seconds from /proc.
bool waitUntilSignalIsWatched(pid_t pid, int signal) {
  const auto bit = std::uint64_t{1} << (signal - 1);
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigBlk:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & bit) != 0) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// SIGINT while the run still walks a large card ends it with status 1, as later.
TEST(ZarnsdArchive, AnInterruptDuringTheWalkOfTheCardEndsTheRunWithStatus1) {
  fx::TempDir dir;
  fs::create_directories(dir / "card");
  for (int i = 0; i < 40000; ++i) {
    std::ofstream(dir / "card" / ("F" + std::to_string(i) + ".sd"));
  }
  const pid_t pid =
      startZarnsd({"archive", (dir / "card").string(), "-o", (dir / "sds").string()}, dir.path());
  ASSERT_GT(pid, 0);
  // The signal goes once the run watches for it (its main thread blocks it for the watcher),
  // so neither the start-up nor a fast machine's walk decides the outcome.
  ASSERT_TRUE(waitUntilSignalIsWatched(pid, SIGINT)) << "the run never watched for SIGINT";
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::string said = readFile(dir / "spawned.out");
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1) << said;
  EXPECT_NE(said.find("interrupted"), std::string::npos) << said.substr(0, 2000);
  EXPECT_FALSE(fs::exists(dir / "sds"));
}

void appendRecord(char* record, int length, void* into) {
  static_cast<std::string*>(into)->append(record, static_cast<std::size_t>(length));
}

// A day file of another writer: float32 records of HHZ of `recordLength` bytes, at 100 Hz.
std::string foreignDayFile(hptime_t start, std::vector<float> samples, int recordLength = 512) {
  MSRecord* record = msr_init(nullptr);
  std::strcpy(record->network, "XX");
  std::strcpy(record->station, "201");
  std::strcpy(record->channel, "HHZ");
  record->dataquality = 'D';
  record->starttime = start;
  record->samprate = 100.0;
  record->reclen = recordLength;
  record->encoding = DE_FLOAT32;
  record->byteorder = 1;
  record->sampletype = 'f';
  record->datasamples = samples.data();
  record->numsamples = static_cast<int64_t>(samples.size());
  std::string bytes;
  int64_t packed = 0;
  EXPECT_GT(msr_pack(record, appendRecord, &bytes, &packed, 1, 0), 0);
  record->datasamples = nullptr;
  msr_free(&record);
  return bytes;
}

// A day file whose records are of another length reads whole: it is merged, nothing lost;
// records longer than the first look at a record as well as the longest there are.
TEST(ZarnsdArchive, ADayFileOfAnotherRecordLengthIsMergedWhole) {
  for (const int recordLength : {512, 262144, 1048576}) {
    SCOPED_TRACE(recordLength);
    fx::TempDir dir;
    const Recording r = recording("A.sd", kMidnight + 60, 3000, 1);
    writeCard(dir / "card", {r});
    std::vector<float> foreign(500);
    for (std::size_t k = 0; k < foreign.size(); ++k) {
      foreign[k] = static_cast<float>(k) * 0.25f;
    }
    const hptime_t start = MS_EPOCH2HPTIME(hptime_t{kMidnight + 10});
    const fs::path day = dir / "sds/2023/XX/201/HHZ.D/XX.201..HHZ.D.2023.319";
    fs::create_directories(day.parent_path());
    std::ofstream(day, std::ios::binary) << foreignDayFile(start, foreign, recordLength);
    const ArchiveRun run = archiveCard(dir, {});
    ASSERT_EQ(run.run.exitCode, 0) << run.run.err;
    Samples expected;
    expectSamples(expected, r, "XX.201.", false);
    for (std::size_t k = 0; k < foreign.size(); ++k) {
      expected["XX.201..HHZ"][start + static_cast<hptime_t>(k) * 10000] =
          std::bit_cast<std::int32_t>(foreign[k]);
    }
    expectSameSamples(run.archive.samples, expected);
  }
}

// A gap and an overlap are told in the same words by scan and by archive.
TEST(ZarnsdArchive, JointsAreToldInScansWords) {
  fx::TempDir dir;
  const Recording a = recording("A.sd", kMidnight, 3000, 1);
  Recording duplicate = a;
  duplicate.name = "D.sd";
  writeCard(dir / "card", {a, recording("B.sd", kMidnight + 32, 3000, 2),
                           recording("C.sd", kMidnight + 60, 3000, 3), duplicate});
  // scan's exit status tells that it found gaps and overlaps.
  const RunResult scan = runZarnsd({"scan", (dir / "card").string()}, dir.path());
  const RunResult archive =
      runZarnsd({"archive", (dir / "card").string(), "-o", (dir / "sds").string()}, dir.path());
  ASSERT_EQ(archive.exitCode, 0) << archive.err;
  const auto file = [&](const char* name) { return (dir / "card" / name).string(); };
  const std::string sentences[] = {
      "2023-11-15T00:00:30Z to 2023-11-15T00:00:32Z  2 s, 200 samples  after " + file("A.sd") +
          ", before " + file("B.sd"),
      "2023-11-15T00:01:00Z to 2023-11-15T00:01:02Z  2 s, 200 samples  " + file("C.sd") +
          " starts before " + file("B.sd") + " ends",
  };
  for (const std::string& sentence : sentences) {
    EXPECT_NE(scan.out.find(sentence), std::string::npos) << sentence << "\n" << scan.out;
    EXPECT_NE(archive.out.find(sentence), std::string::npos) << sentence << "\n" << archive.out;
  }
}

// What a command writes to stderr when stderr is a terminal of `columns` columns (stdin and
// stdout go to /dev/null).
std::string stderrOnTerminal(const std::vector<std::string>& arguments, unsigned short columns) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_col = columns;
  size.ws_row = 24;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return {};
  }
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(slave, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(slave);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the command's side is closed
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  return text;
}

// The progress bar of an archive run that lasts more than a second (each fsync slowed by the
// tracer, not by a big card) shows on a terminal, within its width however narrow, and never
// on a pipe.
TEST(ZarnsdArchive, AProgressBarShowsOnATerminalWithinItsWidthAndNeverOnAPipe) {
  if (system("strace -V >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs strace";
  }
  fx::TempDir dir;
  writeCard(dir / "card", {recording("A.sd", kMidnight + 60, 6000, 1)});
  const char* zarnsd = std::getenv("ZARNSD");
  ASSERT_NE(zarnsd, nullptr);
  // The leak checker of a sanitizer build cannot run under the tracer; the other tests
  // check for leaks.
  const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
  const std::string noLeakCheck =
      std::string("ASAN_OPTIONS=") +
      (sanitizerOptions != nullptr && *sanitizerOptions != 0 ? std::string(sanitizerOptions) + ":"
                                                             : std::string()) +
      "detect_leaks=0";
  const std::vector<std::string> slowed{"env",
                                        noLeakCheck,
                                        "strace",
                                        "-f",
                                        "-qq",
                                        "-o",
                                        "/dev/null",
                                        "-e",
                                        "trace=fsync",
                                        "-e",
                                        "inject=fsync:delay_exit=250000"};
  const auto archiveInto = [&](const std::string& root) {
    std::vector<std::string> arguments = slowed;
    arguments.insert(arguments.end(), {zarnsd, "archive", (dir / "card").string(), "-o",
                                       (dir / root).string(), "--threads", "1"});
    return arguments;
  };
  struct Case {
    unsigned short columns;
    bool bar;  // else the percent alone
  };
  for (const Case c : {Case{80, true}, Case{24, true}, Case{8, false}}) {
    SCOPED_TRACE(c.columns);
    const std::string text =
        stderrOnTerminal(archiveInto("sds" + std::to_string(c.columns)), c.columns);
    EXPECT_NE(text.find("100%"), std::string::npos) << text;
    EXPECT_EQ(text.find("] ") != std::string::npos, c.bar) << text;
    // Every piece the terminal shows between carriage returns and line ends fits the width.
    std::string shown;
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (text.compare(at, 3, "\033[K") == 0) {
        at += 2;
      } else if (text[at] == '\r' || text[at] == '\n') {
        EXPECT_LT(shown.size(), c.columns) << shown;
        shown.clear();
      } else {
        shown += text[at];
      }
    }
  }
  std::string line;
  for (const std::string& argument : archiveInto("piped")) {
    line += "'" + argument + "' ";
  }
  const RunResult piped = runShell(line, dir.path());
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
}

}  // namespace
}  // namespace zarn::sdtool::testing
