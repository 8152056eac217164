// `zarnsd verify` on generated cards archived by `zarnsd archive`, then on the same archive
// with a day file damaged through libmseed: a sample changed, a day file removed, one cut
// short. Each damage must be named by stream and times and end with status 1.
#include <gtest/gtest.h>
#include <libmseed.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <functional>

#include "sd_fixture.h"
#include "zarnsd_run.h"

namespace zarn::sdtool::testing {
namespace {

namespace fx = fixture;
namespace fs = std::filesystem;

constexpr std::int32_t kMidnight = 1700006400;  // 2023-11-15T00:00:00Z
// Both the length asked of libmseed and the stride through a day file: record `index` begins at
// byte index * 4096, which holds only while every record before it has this length.
constexpr int kRecordLength = 4096;

// What makes one generated file. `start` is in seconds since 1970 and `records` gives one sample
// per channel each: 12000 at 100 Hz last 120 s, so a start 60 s before midnight puts 6000 samples
// in each day file. The expected counts and times in the tests follow from this.
struct Recording {
  std::string name;
  std::int32_t start;
  std::int32_t records;
  // The same seed with the same fields stands for the same samples, which is what makes
  // backup/F0001.sd a copy; another seed at the same start gives a recording that conflicts.
  std::uint32_t seed;
  std::int16_t instrument = 201;
  float sampleRate = 100.0f;
};

void writeCard(const fs::path& card, const std::vector<Recording>& recordings) {
  for (const Recording& r : recordings) {
    fx::SdFields fields;
    fields.startTime = r.start;
    fields.instrumentNumber = r.instrument;
    fields.sampleRate = r.sampleRate;
    fields.scale = {1.0f, 0.5f, 1e-6f, -3.0f, 7.0f};
    // A name may hold a folder, as backup/F0001.sd does. This creates that folder and the card
    // itself, and does nothing when they are already there.
    fs::create_directories((card / r.name).parent_path());
    fx::writeBytes(card / r.name, fx::makeFile(fields, fx::makeRecords(r.records, r.seed)));
  }
}

// A recording across midnight, one that continues it, one whose start overlaps the end of
// that one with other samples (the archive keeps both copies), and a copy of the first set
// apart in backup/.
const std::vector<Recording> kCard{{"F0001.sd", kMidnight - 60, 12000, 1},
                                   {"F0002.sd", kMidnight + 60, 12000, 2},
                                   {"F0003.sd", kMidnight + 170, 2000, 3},
                                   {"backup/F0001.sd", kMidnight - 60, 12000, 1}};

// Day files of the default codes, by day of the year: 318 is 14 November 2023 and 319 is 15
// November, the day that begins at kMidnight.
const char kDay1[] = "2023/XX/201/%s.D/XX.201..%s.D.2023.318";
const char kDay2[] = "2023/XX/201/%s.D/XX.201..%s.D.2023.319";

// The pattern must hold exactly two %s, both filled with the channel: kDay1 with HHN gives
// 2023/XX/201/HHN.D/XX.201..HHN.D.2023.318 under root.
fs::path dayFile(const fs::path& root, const char* pattern, const std::string& channel) {
  char name[128];
  std::snprintf(name, sizeof name, pattern, channel.c_str(), channel.c_str());
  return root / name;
}

// A generated card and the archive made from it, in a folder of its own. `dir` must stay declared
// before `card` and `root`, since members are initialised in order of declaration and both paths
// are built from it.
struct Archived {
  fx::TempDir dir;
  fs::path card = dir / "card";
  fs::path root = dir / "sds";

  explicit Archived(const std::vector<Recording>& recordings, const std::string& encoding) {
    writeCard(card, recordings);
    const RunResult run = runZarnsd(
        {"archive", card.string(), "-o", root.string(), "--encoding", encoding}, dir.path());
    // EXPECT, since a fatal assertion returns from its function and cannot be used in a
    // constructor. A failed archive run is thus recorded while the test goes on.
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }

  // Checks this card against this archive; `extra` goes after the fixed arguments. The encoding is
  // not passed, so verify has to manage with what the day files hold.
  RunResult verify(std::vector<std::string> extra = {}) const {
    std::vector<std::string> arguments{"verify", card.string(), "-o", root.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return runZarnsd(arguments, dir.path());
  }
};

// Replaces the whole file or creates it. Binary mode matters for day files, whose bytes must not
// go through newline conversion.
void writeAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Record handler for msr_pack: `into` is the std::string given there as handler data. The length
// is passed on because a record is binary and may hold zero bytes.
void appendRecord(char* record, int length, void* into) {
  static_cast<std::string*>(into)->append(record, static_cast<std::size_t>(length));
}

// Rewrites record `index` of a day file through libmseed with sample `sample` moved by one
// in its last place (the float's lowest bit, or the count by one), packed again into one
// record of the same header, start and encoding.
void changeOneSample(const fs::path& path, std::size_t index, std::int64_t sample) {
  std::string bytes = readFile(path);
  // The whole record must be in the file before its bytes are parsed. A failed ASSERT in this
  // helper returns from the helper only; the calling test goes on and reports its own mismatches.
  ASSERT_GE(bytes.size(), (index + 1) * kRecordLength);
  MSRecord* record = nullptr;
  // The 1 asks libmseed to unpack the samples as well as the header; without it there would be no
  // datasamples to change.
  ASSERT_EQ(
      msr_parse(bytes.data() + index * kRecordLength, kRecordLength, &record, kRecordLength, 1, 0),
      MS_NOERROR);
  ASSERT_LT(sample, record->numsamples);
  // libmseed unpacks float32 records to 'f' samples and Steim-2 ones to 'i', so the type of the
  // unpacked data decides how the buffer is read.
  if (record->sampletype == 'f') {
    float& value = static_cast<float*>(record->datasamples)[sample];
    // Flips the lowest bit of the pattern: 1.0f, 0x3F800000, becomes 0x3F800001. A comparison with
    // any tolerance could miss so small a change.
    value = std::bit_cast<float>(std::bit_cast<std::uint32_t>(value) ^ 1u);
  } else {
    ASSERT_EQ(record->sampletype, 'i');
    static_cast<std::int32_t*>(record->datasamples)[sample] += 1;
  }
  const std::int64_t samples = record->numsamples;
  std::string packed;
  std::int64_t packedSamples = 0;
  // The first 1 flushes, so samples that do not fill a record are packed too. Otherwise a partly
  // filled record could yield nothing.
  msr_pack(record, appendRecord, &packed, &packedSamples, 1, 0);
  // Freed before the checks below, because a failing ASSERT returns at once and would leave the
  // record allocated.
  msr_free(&record);
  // Steim-2 packs differences between samples, so a changed count can need more room. This and the
  // size check make sure that all samples went into a single record and none spilled into a
  // second.
  ASSERT_EQ(packedSamples, samples);
  ASSERT_EQ(packed.size(), std::size_t{kRecordLength}) << "the changed record fills one record";
  // Old and new bytes have the same length, so the records after this one keep their offsets and
  // the file its size.
  bytes.replace(index * kRecordLength, kRecordLength, packed);
  writeAll(path, bytes);
}

// Looks for each text anywhere in the output, in any order. An entry may be a piece of a line, and
// a missing one does not stop the search for the rest.
void expectLines(const std::string& text, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    EXPECT_NE(text.find(line), std::string::npos) << "no \"" << line << "\" in:\n" << text;
  }
}

TEST(ZarnsdVerify, CompleteArchiveInEitherEncodingLetsTheCardBeWiped) {
  struct Case {
    const char* label;
    std::vector<Recording> card;
    std::vector<std::string> says;  // after the card's folder
  };
  // In the second case 172845 samples at 4321.123 Hz last about 40 s, from 20 s before midnight to
  // 20 s after, where the next file begins. The sample interval is about 231.42 microseconds, so
  // few samples fall on a whole microsecond.
  const std::vector<Case> cases{
      {"across midnight, an overlap and a duplicate",
       kCard,
       {"/F0001.sd: in the archive\n", "/F0002.sd: in the archive\n", "/F0003.sd: in the archive\n",
        "/backup/F0001.sd: the same as CARD/F0001.sd, in the archive\n"}},
      // Sample times off the microsecond grid: the second day's records start where the
      // trace's grid puts them, not on the day's own.
      {"a rate off the microsecond grid across midnight",
       {{"F0001.sd", kMidnight - 20, 172845, 4, 201, 4321.123f},
        {"F0002.sd", kMidnight + 20, 43211, 5, 201, 4321.123f}},
       {"/F0001.sd: in the archive\n", "/F0002.sd: in the archive\n"}},
  };
  for (const Case& c : cases) {
    for (const char* encoding : {"float32", "steim2"}) {
      SCOPED_TRACE(std::string(c.label) + ", " + encoding);
      const Archived archived(c.card, encoding);
      const RunResult run = archived.verify();
      EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
      const std::string card = archived.card.string();
      std::vector<std::string> lines;
      // Taken by value, because the placeholder CARD is replaced in the copy. The card's folder is
      // known only once the archive has been made, so the table cannot spell it out.
      for (std::string line : c.says) {
        if (const auto at = line.find("CARD"); at != std::string::npos) {
          line.replace(at, 4, card);
        }
        lines.push_back(card + line);
      }
      lines.push_back("is in the archive " + archived.root.string() + ": the card may be wiped\n");
      expectLines(run.out, lines);
      EXPECT_EQ(run.err, "");
    }
  }
}

// One way to harm a finished archive and what verify must then print. `apply` runs on the
// archive's root after archiving and before verify; the card itself stays as it was.
struct Damage {
  const char* label;
  const char* encoding;
  std::function<void(const fs::path& root)> apply;
  std::vector<std::string> says;  // lines of stdout, after the card's folder
  const char* stderrNames = "";   // a day file named on stderr
};

TEST(ZarnsdVerify, DamagedDayFileIsNamedByStreamAndTimes) {
  // Record 0 of the second day begins at midnight; its sample 3 is the card's first
  // recording's, 30 ms after midnight.
  const std::string changed =
      "/F0001.sd: XX.201..HHZ: 1 sample differs from the archive's, from "
      "2023-11-15T00:00:00.030000Z to 2023-11-15T00:00:00.030000Z: the archive's are kept; "
      "archive --replace would put the card's in\n";
  // Expected for backup/F0001.sd: a duplicate is reported through the recording it copies, so
  // damage to F0001.sd must count against both.
  const std::string duplicate = "/F0001.sd, which is not wholly in the archive\n";
  const std::vector<Damage> damages{
      {"a float32 sample changed",
       "float32",
       [](const fs::path& root) { changeOneSample(dayFile(root, kDay2, "HHZ"), 0, 3); },
       {changed, duplicate}},
      {"a Steim-2 count changed",
       "steim2",
       [](const fs::path& root) { changeOneSample(dayFile(root, kDay2, "HHZ"), 0, 3); },
       {changed, duplicate}},
      {"a day file removed",
       "float32",
       [](const fs::path& root) { fs::remove(dayFile(root, kDay1, "HHN")); },
       {"/F0001.sd: XX.201..HHN: 6000 samples missing, from 2023-11-14T23:59:00.000000Z to "
        "2023-11-14T23:59:59.990000Z\n",
        duplicate}},
      {"a day file cut short in its last record",
       "steim2",
       [](const fs::path& root) {
         const fs::path path = dayFile(root, kDay2, "HHE");
         // Only the last record loses bytes, but the expected lines count the whole day of this
         // stream as missing, for all three recordings: 6000, 12000 and 2000 samples. F0003.sd
         // starts 170 s after midnight and lasts 20 s, hence 00:02:50 to 00:03:09.99.
         fs::resize_file(path, fs::file_size(path) - 100);
       },
       {"/F0001.sd: XX.201..HHE: 6000 samples missing, from 2023-11-15T00:00:00.000000Z to "
        "2023-11-15T00:00:59.990000Z\n",
        "/F0002.sd: XX.201..HHE: 12000 samples missing, from 2023-11-15T00:01:00.000000Z to "
        "2023-11-15T00:02:59.990000Z\n",
        "/F0003.sd: XX.201..HHE: 2000 samples missing, from 2023-11-15T00:02:50.000000Z to "
        "2023-11-15T00:03:09.990000Z\n"},
       "XX.201..HHE.D.2023.319"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.label);
    // Each case archives afresh, so one damage cannot show up in the next case's output.
    const Archived archived(kCard, damage.encoding);
    damage.apply(archived.root);
    const RunResult run = archived.verify();
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    std::vector<std::string> lines;
    for (const std::string& line : damage.says) {
      lines.push_back(archived.card.string() + line);
    }
    // The number before "of 4" is left out because it varies: a damaged F0001.sd takes its
    // duplicate with it, while the cut day file touches all four.
    lines.push_back("of 4 recordings are not wholly in the archive " + archived.root.string() +
                    ": keep the card\n");
    expectLines(run.out, lines);
    EXPECT_EQ(run.out.find("may be wiped"), std::string::npos);
    EXPECT_NE(run.err.find(damage.stderrNames), std::string::npos) << run.err;
  }
}

TEST(ZarnsdVerify, SamplesTheArchiveKeptAgainstTheCardAreDifferentUntilReplaced) {
  Archived archived({{"F0001.sd", kMidnight, 3000, 1}}, "float32");
  // A second card of the same instrument and times with other samples.
  const fs::path other = archived.dir / "other";
  // The same name, start and length with another seed, so every sample time is already taken in
  // the archive when this card is archived.
  writeCard(other, {{"F0001.sd", kMidnight, 3000, 9}});
  const auto verifyOther = [&] {
    return runZarnsd({"verify", other.string(), "-o", archived.root.string()}, archived.dir.path());
  };
  // Archiving succeeds although the samples already there are kept, so its exit status does not
  // show that this card's data went in. The verify that follows does.
  const RunResult archivedOther =
      runZarnsd({"archive", other.string(), "-o", archived.root.string()}, archived.dir.path());
  ASSERT_EQ(archivedOther.exitCode, 0) << archivedOther.err;
  RunResult run = verifyOther();
  EXPECT_EQ(run.exitCode, 1);
  // The line is looked for in two pieces around the number of differing samples, which is not
  // checked. 3000 samples at 100 Hz end at 29.99 s.
  expectLines(run.out, {other.string() + "/F0001.sd: XX.201..HHZ: ",
                        "samples differ from the archive's, from 2023-11-15T00:00:00.000000Z to "
                        "2023-11-15T00:00:29.990000Z: the archive's are kept; archive --replace "
                        "would put the card's in\n"});
  const RunResult replaced = runZarnsd(
      {"archive", other.string(), "-o", archived.root.string(), "--replace"}, archived.dir.path());
  ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
  run = verifyOther();
  EXPECT_EQ(run.exitCode, 0) << run.out;
  // The first card is now the one whose samples differ.
  EXPECT_EQ(archived.verify().exitCode, 1);
}

TEST(ZarnsdVerify, CodesComeFromTheStationTableAsTheArchiveTookThem) {
  fx::TempDir dir;
  writeCard(dir / "card",
            {{"F0001.sd", kMidnight, 3000, 1}, {"F0002.sd", kMidnight, 3000, 2, 202}});
  const fs::path table = dir / "stations.csv";
  // Row 201 names channel 1 EHZ at location 00, leaves channels 2 and 3 blank and puts a dash for
  // 4 and 5. Row 202 leaves the location and all channels blank, and its recording must still be
  // found in the archive.
  writeAll(table,
           "instrument,network,station,location,channel1,channel2,channel3,channel4,channel5\n"
           "201,ZN,ST01,00,EHZ,,,-,-\n202,ZN,ST02,,,,,,\n");
  // Shared by both commands: verify works out the day files' names from the codes, so it needs the
  // same table as archive to look in the right places.
  const std::vector<std::string> card{(dir / "card").string(), "-o", (dir / "sds").string(),
                                      "--stations", table.string()};
  std::vector<std::string> archive{"archive"};
  archive.insert(archive.end(), card.begin(), card.end());
  ASSERT_EQ(runZarnsd(archive, dir.path()).exitCode, 0);
  std::vector<std::string> verify{"verify"};
  verify.insert(verify.end(), card.begin(), card.end());
  RunResult run = runZarnsd(verify, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("the card may be wiped"), std::string::npos) << run.out;
  // Channels the table left out are not looked for; a channel it names is.
  fs::remove(dir / "sds/2023/ZN/ST01/EHZ.D/ZN.ST01.00.EHZ.D.2023.319");
  // The same command again with one day file gone. Only the recording of instrument 201 may
  // suffer; F0002.sd has its own station and must still be reported as archived.
  run = runZarnsd(verify, dir.path());
  EXPECT_EQ(run.exitCode, 1);
  expectLines(run.out,
              {"/F0001.sd: ZN.ST01.00.EHZ: 3000 samples missing", "/F0002.sd: in the archive\n"});
  EXPECT_EQ(run.out.find("HY4"), std::string::npos) << run.out;
}

TEST(ZarnsdVerify, RecordingsTheArchiveLeavesOutAreNotArchived) {
  Archived archived({{"F0001.sd", kMidnight, 3000, 1}}, "float32");
  const fs::path table = archived.dir / "stations.csv";
  // The archive was made without a table, under the default codes. This table lists only
  // instrument 202, so with it the card's recording of 201 has no codes and counts as not
  // archived, although its samples are there under XX.
  writeAll(table, "instrument,network,station,location\n202,ZN,ST02,\n");
  RunResult run = archived.verify({"--stations", table.string()});
  EXPECT_EQ(run.exitCode, 1);
  expectLines(run.out, {archived.card.string() + "/F0001.sd: not archived\n", "keep the card\n"});
  EXPECT_NE(run.err.find("is not in the station table"), std::string::npos) << run.err;
  // Other codes than the archive was given find nothing.
  run = archived.verify({"--network", "ZN"});
  EXPECT_EQ(run.exitCode, 1);
  expectLines(run.out, {"/F0001.sd: ZN.201..HHZ: 3000 samples missing"});
  // A file the plug-in does not import is not in the archive either.
  writeAll(archived.card / "F0002.sd", std::string(100, 'x'));
  // Without extra options the default codes apply again, so F0001.sd is found. The unreadable file
  // must not stop the check of the others, yet it alone makes the status 1.
  run = archived.verify();
  EXPECT_EQ(run.exitCode, 1);
  // The reason in the parentheses is not checked, only the text on both sides of it.
  expectLines(run.out, {"/F0002.sd: not importable (", "): not in the archive\n",
                        "/F0001.sd: in the archive\n", "1 of 2 recordings are not wholly"});
}

// Status 2 goes with arguments that are wrong in themselves, an absent --output or a lower-case
// network code; status 1 with well-formed arguments whose folders are absent or hold no
// recordings. The last case gives the archive as the card: the folder exists, but day files end in
// the day number, not .sd.
TEST(ZarnsdVerify, ExitStatusOfAWrongCommandLineOrAMissingArchive) {
  const Archived archived({{"F0001.sd", kMidnight, 300, 1}}, "float32");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* says;
  };
  const std::string card = archived.card.string();
  const std::vector<Case> cases{
      {{"verify", card}, 2, "--output is required"},
      {{"verify", card, "-o", (archived.dir / "none").string()}, 1, "does not exist"},
      {{"verify", card, "-o", archived.root.string(), "--network", "zn"}, 2, "network"},
      {{"verify", (archived.dir / "nocard").string(), "-o", archived.root.string()}, 1, ""},
      {{"verify", archived.root.string(), "-o", archived.root.string()},
       1,
       "no recordings (.sd, .sd1) found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const RunResult run = runZarnsd(c.arguments, archived.dir.path());
    EXPECT_EQ(run.exitCode, c.status) << run.out << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // Whatever the reason for stopping, the output must not tell the user that the card can be
    // wiped.
    EXPECT_EQ(run.out.find("may be wiped"), std::string::npos);
  }
}

}  // namespace
}  // namespace zarn::sdtool::testing
