// `zarnsd scan` on generated cards: each case plants recordings and checks the continuity
// the command finds, in its JSON document and in its text lines, against times and lengths
// worked out by hand for the planted starts, record counts and rates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "sd_fixture.h"
#include "zarnsd_run.h"

namespace zarn::sdtool::testing {
namespace {

namespace fx = fixture;
namespace fs = std::filesystem;
using Json = nlohmann::json;

// The cases add whole seconds to this base. A file with the defaults below, 1000 records at 100
// Hz, runs from 22:13:20 to 22:13:30, so another one planted at kT0 + 10 abuts it exactly.
constexpr std::int32_t kT0 = 1700000000;  // 2023-11-14T22:13:20Z
// Planted as a sample rate. JSON has no NaN, so the command's document must show such a rate as
// null.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One file to put on a card. plant() looks at copyOf first, then at rawBytes, and generates a
// recording only when neither is set; for a copy or a raw file the remaining fields are ignored,
// apart from the name.
struct Planted {
  // Relative to the card and may hold folders, as in backup/F0002.sd. It must be unique within a
  // case, since the test looks for exactly one recording per name.
  std::string name;
  std::int32_t start = kT0;
  std::int32_t records = 1000;
  float rate = 100.0f;
  // Continuity is judged separately for each instrument number, so two files join or leave a gap
  // only when they share it.
  std::int16_t instrument = 201;
  // Bytes added after the last whole record, as a recording broken off mid-record would have. They
  // add nothing to the record count or to the end time.
  std::int32_t trailingBytes = 0;
  // Chooses the samples. Files of equal header and length need different seeds if they are not to
  // count as duplicates.
  std::uint32_t seed = 1;
  std::int8_t channelCount = 5;
  float scale1 = 1.0f;
  std::string copyOf;         // the bytes of an earlier planted file
  std::int32_t rawBytes = 0;  // when > 0: a file of that many bytes, shorter than a header
  float latitude = 35.5f;
  float longitude = 139.25f;

  // This setter and those below assign and then return the object through the comma operator, so
  // they chain onto at(), as in at("r.sd", kT0 + 10).channels(3).cut(7). The reference points to a
  // temporary there, so the result has to be copied within the same expression, as the lists in
  // cases() do.
  Planted& of(std::int16_t number) { return instrument = number, *this; }
  Planted& cut(std::int32_t bytes) { return trailingBytes = bytes, *this; }
  Planted& seeded(std::uint32_t value) { return seed = value, *this; }
  Planted& channels(std::int8_t count) { return channelCount = count, *this; }
  Planted& scaled(float scale) { return scale1 = scale, *this; }
  Planted& placed(float lat, float lon) { return latitude = lat, longitude = lon, *this; }
};

// Takes the values that fix a recording's span, which ends at start + records / rate. With 2000
// records at 200 Hz a file at kT0 + 10 lasts 10 s and ends at kT0 + 20.
Planted at(std::string name, std::int32_t start, std::int32_t records = 1000, float rate = 100.0f) {
  Planted p;
  p.name = std::move(name);
  p.start = start;
  p.records = records;
  p.rate = rate;
  return p;
}

// The original is named relative to the card and has to stand earlier in the planted list, because
// the copy is made from the file on disk. The start and rate left in the result are defaults and
// do not describe the copied bytes.
Planted copyOf(std::string name, std::string original) {
  Planted p;
  p.name = std::move(name);
  p.copyOf = std::move(original);
  return p;
}

// The size must be above 0: with 0, plant() would take this for an ordinary recording and generate
// 1000 records.
Planted rawFile(std::string name, std::int32_t bytes) {
  Planted p;
  p.name = std::move(name);
  p.rawBytes = bytes;
  return p;
}

// An event the scan must report. How much is compared depends on the kind: gaps and overlaps by
// both times and both lengths, rate and scale changes by the time in `from`, the others by kind
// and files alone. An event about a single file names it as both before and after.
struct ExpectedEvent {
  std::string kind;  // as in the JSON
  std::string before;
  std::string after;
  std::string from;  // UTC, gaps and overlaps (for changes: the time of the change)
  std::string to;
  double seconds = 0;
  // A double because a gap need not be a whole number of samples: 3/7 s at 1.75 Hz is 0.75
  // samples.
  double samples = 0;
  // For a rate change this holds the two rates instead, as in "from 100 Hz to 200 Hz". It is
  // compared for gaps, overlaps and rate changes only.
  std::string lengthText;  // "0.01 s, 1 sample" as the text line shows it
};

// Files F<first>.sd onwards, ten seconds each, abutting from `start`.
std::vector<Planted> sequence(int first, int count, std::int32_t start) {
  std::vector<Planted> files;
  for (int i = 0; i < count; ++i) {
    // Room for any 32-bit number: F, up to 11 characters, .sd and the closing zero make 16.
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.sd", first + i);
    // The step of 10 s matches the default length in at(), 1000 records at 100 Hz. Changing one
    // without the other would put gaps or overlaps into every sequence. With first = 8, count = 14
    // and start = kT0 + 50, the files are F0008 to F0021 and end at kT0 + 190.
    files.push_back(at(name, start + 10 * i));
  }
  return files;
}

// Lets a case put single files between sequences while their numbers run on. The parts keep their
// order, which is also the order of planting.
std::vector<Planted> joined(const std::vector<std::vector<Planted>>& parts) {
  std::vector<Planted> all;
  for (const std::vector<Planted>& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// For gaps and overlaps, which have two ends and a length. The times are written out in full, so
// the expectation does not depend on the arithmetic or the time formatting under test.
ExpectedEvent span(std::string kind, std::string before, std::string after, std::string from,
                   std::string to, double seconds, double samples, std::string lengthText) {
  ExpectedEvent e;
  e.kind = std::move(kind);
  e.before = std::move(before);
  e.after = std::move(after);
  e.from = std::move(from);
  e.to = std::move(to);
  e.seconds = seconds;
  e.samples = samples;
  e.lengthText = std::move(lengthText);
  return e;
}

// For events without a length. `at` lands in `from` and `text` in `lengthText`; a rate change
// needs both, a scale change only the time, and the rest neither. The zero seconds and samples are
// never compared for these kinds.
ExpectedEvent between(std::string kind, std::string before, std::string after, std::string at = "",
                      std::string text = "") {
  return span(std::move(kind), std::move(before), std::move(after), std::move(at), "", 0, 0,
              std::move(text));
}

using ExtraCheck = std::function<void(const Json&, const std::string&, const fs::path&)>;

// One card with what the scan must say of it. The arguments and the exit code hold for both runs,
// the one giving JSON and the one giving text.
struct ScanCase {
  const char* name;
  std::vector<Planted> planted;
  std::vector<ExpectedEvent> events;  // every instrument's, in instrument order
  std::vector<std::string> arguments;
  int exitCode;
  // Further checks for this case, given the parsed JSON, the text output and the card's folder. It
  // may be empty, and runs after the checks common to all cases.
  ExtraCheck extra;
};

// The defaults let a plain case state only its files and events. A null `extra` becomes an empty
// std::function, which the test body checks for before calling it.
ScanCase scanCase(const char* name, std::vector<Planted> planted, std::vector<ExpectedEvent> events,
                  std::vector<std::string> arguments = {}, int exitCode = 0,
                  ExtraCheck extra = nullptr) {
  return {name,     std::move(planted), std::move(events), std::move(arguments),
          exitCode, std::move(extra)};
}

// Writes one file under the card. The card's folder need not exist beforehand.
void plant(const fs::path& card, const Planted& p) {
  const fs::path path = card / p.name;
  // Makes the card itself for a plain name, and the folders in between for a name such as
  // sd/F0001.sd.
  fs::create_directories(path.parent_path());
  if (!p.copyOf.empty()) {
    // copy_file throws if the original is not there yet or the target already exists, so a wrongly
    // ordered or repeated name stops the case instead of planting something else.
    fs::copy_file(card / p.copyOf, path);
    return;
  }
  if (p.rawBytes > 0) {
    fx::writeBytes(path, std::vector<std::uint8_t>(static_cast<std::size_t>(p.rawBytes), 7));
    return;
  }
  // Header fields not set here keep the fixture's defaults, so two files planted by this function
  // differ in their headers only where their Planted values do.
  fx::SdFields fields;
  fields.startTime = p.start;
  fields.sampleRate = p.rate;
  fields.instrumentNumber = p.instrument;
  fields.channelCount = p.channelCount;
  // Only the first channel's scale varies; a difference in one channel is enough for the scan to
  // report a change of scales.
  fields.scale[0] = p.scale1;
  fields.latitude = p.latitude;
  fields.longitude = p.longitude;
  fx::writeBytes(path, fx::makeFile(fields, fx::makeRecords(p.records, p.seed), p.trailingBytes));
}

// Splits at newlines and drops them. A closing newline yields no empty line at the end, and a last
// line without one is still returned.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The one text line that starts with `kind` (after the indent) and holds `fragment`.
bool hasEventLine(const std::string& text, const std::string& kind, const std::string& fragment) {
  for (const std::string& line : linesOf(text)) {
    // Event lines are indented, so the kind is looked for at the first character that is no space.
    // Lines that are blank or empty give npos and are passed over.
    const auto first = line.find_first_not_of(' ');
    // The space is compared along with the kind, so "gap" does not match a line beginning with
    // "gaps". A line shorter than that simply compares unequal.
    if (first != std::string::npos && line.compare(first, kind.size() + 1, kind + " ") == 0 &&
        line.find(fragment) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Gives the word that opens the text line for a kind named as in the JSON. Gap, overlap and
// duplicate read the same in both. The two suspect kinds share one word, and expectedFragment()
// tells them apart by what follows it.
std::string textKind(const std::string& jsonKind) {
  if (jsonKind == "contained")
    return "inside";
  if (jsonKind == "rateChange")
    return "rate";
  if (jsonKind == "scaleChange")
    return "scales";
  if (jsonKind == "noEndTime")
    return "no end";
  if (jsonKind == "suspectTime" || jsonKind == "suspectPosition")
    return "suspect";
  return jsonKind;
}

// Builds the part of the text line that identifies the event, with full paths as the command
// prints them. A kind not listed falls through to the last return, so a new kind needs its own
// branch here and, if its word differs, in textKind().
std::string expectedFragment(const ExpectedEvent& e, const fs::path& card) {
  const std::string before = (card / e.before).string();
  const std::string after = (card / e.after).string();
  // The double spaces separate the columns of the line and are part of the match, here and in the
  // overlap below.
  if (e.kind == "gap") {
    return e.from + " to " + e.to + "  " + e.lengthText + "  after " + before + ", before " + after;
  }
  // The later file comes first in this sentence. For b.sd starting at 22:13:28 while a.sd runs to
  // 22:13:30, the line gives those two times, "2 s, 200 samples", and then says that b.sd starts
  // before a.sd ends.
  if (e.kind == "overlap") {
    return e.from + " to " + e.to + "  " + e.lengthText + "  " + after + " starts before " +
           before + " ends";
  }
  if (e.kind == "contained")
    return after + " lies inside " + before;
  if (e.kind == "duplicate")
    return after + " has the header and samples of " + before;
  // Stops before the date, which the clock reset case checks in the JSON. The position line below
  // stops before its coordinates for the same reason.
  if (e.kind == "suspectTime")
    return after + " is stamped ";
  if (e.kind == "suspectPosition")
    return after + " places its instrument at ";
  // Here lengthText holds the rates, so the fragment reads "from 100 Hz to 200 Hz at" the time,
  // followed by the earlier file. The later file is checked through the JSON's `after`.
  if (e.kind == "rateChange")
    return e.lengthText + " at " + e.from + ": " + before;
  if (e.kind == "scaleChange")
    return "change at " + e.from + ": " + before + ", then " + after;
  return after + " has no end time";
}

// Built on the first call and kept. Without --tolerance the cases fix the limit at half a sample
// period: joints off by a quarter or exactly half a sample continue, and one off by 0.75 samples
// is a gap. With --tolerance the given seconds take its place, and a joint exactly at the limit
// still continues.
const std::vector<ScanCase>& cases() {
  static const std::vector<ScanCase> all{
      scanCase("abutting recordings are continuous", {at("a.sd", kT0), at("b.sd", kT0 + 10)}, {},
               {}, 0,
               [](const Json& json, const std::string& text, const fs::path&) {
                 // Exactly 100, since the first file ends at kT0 + 10, where the second begins,
                 // and 20 of 20 s are covered.
                 EXPECT_EQ(json["summary"]["coveragePercent"], 100.0);
                 // The default limit follows the sample rate, so there is no single number of
                 // seconds to report unless --tolerance gives one.
                 EXPECT_TRUE(json["toleranceSeconds"].is_null());
                 EXPECT_NE(text.find("continuous"), std::string::npos);
               }),
      scanCase("a gap of exactly one sample", {at("a.sd", kT0, 999), at("b.sd", kT0 + 10)},
               {span("gap", "a.sd", "b.sd", "2023-11-14T22:13:29.99Z", "2023-11-14T22:13:30Z", 0.01,
                     1, "0.01 s, 1 sample")},
               {}, 0,
               [](const Json& json, const std::string&, const fs::path&) {
                 // 999 records at 100 Hz last 9.99 s, which leaves 0.01 s, one sample period,
                 // before the file at kT0 + 10. That is above the default limit of 0.005 s.
                 EXPECT_EQ(json["summary"]["gaps"], 1);
                 EXPECT_NEAR(json["summary"]["gapSeconds"].get<double>(), 0.01, 1e-12);
                 // The files hold 9.99 s and 10 s, together 19.99 s of the 20 s from the first
                 // sample to the end of the data, or 99.95 percent.
                 EXPECT_NEAR(json["summary"]["coveragePercent"].get<double>(), 100.0 * 19.99 / 20,
                             1e-9);
               }),
      // 2.25 Hz: two records end 8/9 s in, 1/9 s (a quarter sample) before the next start.
      scanCase("a gap just under half a sample period",
               {at("a.sd", kT0, 2, 2.25f), at("b.sd", kT0 + 1, 2, 2.25f)}, {}),
      // 1.75 Hz: one record ends 4/7 s in, 3/7 s (three quarters of a sample) before the next.
      scanCase("a gap just over half a sample period",
               {at("a.sd", kT0, 1, 1.75f), at("b.sd", kT0 + 1, 1, 1.75f)},
               {span("gap", "a.sd", "b.sd", "2023-11-14T22:13:20.571428571Z",
                     "2023-11-14T22:13:21Z", 0.428571429, 0.75, "0.428571429 s, 0.75 samples")}),
      // Joints exactly at the tolerance continue: only what lies beyond it breaks the run.
      scanCase("a gap of exactly the tolerance", {at("a.sd", kT0, 999), at("b.sd", kT0 + 10)}, {},
               {"--tolerance", "0.01"}),
      scanCase("an overlap of exactly the tolerance",
               {at("a.sd", kT0, 1001), at("b.sd", kT0 + 10)}, {}, {"--tolerance", "0.01"}),
      // 1.5 Hz: one record ends 2/3 s in, 1/3 s (half a sample) before the next start.
      scanCase("a gap of exactly half a sample period",
               {at("a.sd", kT0, 1, 1.5f), at("b.sd", kT0 + 1, 1, 1.5f)}, {}),
      scanCase("a one-sample gap inside a wider tolerance",
               {at("a.sd", kT0, 999), at("b.sd", kT0 + 10)}, {}, {"--tolerance", "0.0101"}),
      scanCase("a one-sample gap beyond a narrower tolerance",
               {at("a.sd", kT0, 999), at("b.sd", kT0 + 10)},
               {span("gap", "a.sd", "b.sd", "2023-11-14T22:13:29.99Z", "2023-11-14T22:13:30Z", 0.01,
                     1, "0.01 s, 1 sample")},
               {"--tolerance", "0.0099"}, 0,
               [](const Json& json, const std::string& text, const fs::path&) {
                 // The gap is 0.01 s, just above this limit and just below the 0.0101 s of the
                 // case before, so the two cases hold the comparison from both sides.
                 EXPECT_EQ(json["toleranceSeconds"], 0.0099);
                 EXPECT_NE(text.find("continuity (tolerance 0.0099 s)"), std::string::npos);
               }),
      scanCase("an overlap", {at("a.sd", kT0), at("b.sd", kT0 + 8)},
               {span("overlap", "a.sd", "b.sd", "2023-11-14T22:13:28Z", "2023-11-14T22:13:30Z", 2,
                     200, "2 s, 200 samples")},
               {}, 0,
               [](const Json& json, const std::string&, const fs::path&) {
                 // a.sd runs to kT0 + 10 and b.sd starts at kT0 + 8, so they share 2 s, which is
                 // 200 samples at 100 Hz. An overlap must not be counted among the gaps as well.
                 EXPECT_EQ(json["summary"]["overlaps"], 1);
                 EXPECT_EQ(json["summary"]["gaps"], 0);
               }),
      scanCase("a recording inside another",
               {at("long.sd", kT0, 6000), at("short.sd", kT0 + 10), at("next.sd", kT0 + 60)},
               {between("contained", "long.sd", "short.sd")}),
      // Same header and size: the copy is a duplicate, the one with other samples is not.
      scanCase(
          "an exact duplicate under another name",
          {at("a.sd", kT0), copyOf("b-copy.sd", "a.sd"), at("c-alike.sd", kT0).seeded(2)},
          {between("duplicate", "a.sd", "b-copy.sd"), between("contained", "a.sd", "c-alike.sd")},
          {}, 0,
          [](const Json& json, const std::string&, const fs::path& card) {
            EXPECT_EQ(json["summary"]["duplicates"], 1);
            for (const Json& r : json["recordings"]) {
              // Of the three files only the byte copy may name an original. Both a.sd and
              // c-alike.sd must have null here, although c-alike.sd has the same header.
              const bool copy = r["path"] == (card / "b-copy.sd").string();
              EXPECT_EQ(r["duplicateOf"].is_null(), !copy) << r["path"];
            }
          }),
      // The card's own files sort after backup/, yet the copies there, whose neighbours are
      // not the files next in time, are the duplicates.
      scanCase("copies kept apart in backup are the duplicates",
               {at("sd/F0001.sd", kT0), at("sd/F0002.sd", kT0 + 10), at("sd/F0003.sd", kT0 + 20),
                at("sd/F0004.sd", kT0 + 30), copyOf("backup/F0002.sd", "sd/F0002.sd"),
                copyOf("backup/F0004.sd", "sd/F0004.sd")},
               {between("duplicate", "sd/F0002.sd", "backup/F0002.sd"),
                between("duplicate", "sd/F0004.sd", "backup/F0004.sd")}),
      // A whole second copy of the card stands in sequence as well: the later path is the copy.
      scanCase("of copies that stand alike the later path is the duplicate",
               {at("b/F0001.sd", kT0), at("b/F0002.sd", kT0 + 10),
                copyOf("a/F0001.sd", "b/F0001.sd"), copyOf("a/F0002.sd", "b/F0002.sd")},
               {between("duplicate", "a/F0001.sd", "b/F0001.sd"),
                between("duplicate", "a/F0002.sd", "b/F0002.sd")}),
      // A clock reset to a factory default between files of the deployment: the files
      // stamped 2020 are suspect, left out of the continuity (no gap of years); a position
      // of 0, 0 and one 50 km away are suspect too, without leaving the continuity.
      scanCase(
          "a clock reset and positions that cannot be right",
          joined({sequence(1, 2, kT0), sequence(3, 2, 1577836800),
                  {at("F0005.sd", kT0 + 20).placed(0, 0), at("F0006.sd", kT0 + 30),
                   at("F0007.sd", kT0 + 40).placed(35.95f, 139.25f)},
                  sequence(8, 14, kT0 + 50)}),
          {between("suspectTime", "F0003.sd", "F0003.sd"),
           between("suspectTime", "F0004.sd", "F0004.sd"),
           between("suspectPosition", "F0005.sd", "F0005.sd"),
           between("suspectPosition", "F0007.sd", "F0007.sd")},
          {}, 0,
          [](const Json& json, const std::string& text, const fs::path&) {
            // F0005 and F0007 have to stay in the continuity: each fills 10 s between its
            // neighbours, so leaving either out for its position would show as a gap.
            EXPECT_EQ(json["summary"]["gaps"], 0);
            // The files whose time is not suspect run without a break from kT0 to kT0 + 190. The
            // two stamped 2020 neither add to the coverage nor stretch the span it is measured
            // against.
            EXPECT_EQ(json["summary"]["coveragePercent"], 100.0);
            // Were the files stamped 2020 counted, the first sample would lie in that year.
            EXPECT_EQ(json["summary"]["firstSample"], "2023-11-14T22:13:20Z");
            EXPECT_EQ(json["summary"]["suspectTime"], 2);
            EXPECT_EQ(json["summary"]["suspectPosition"], 2);
            const Json& events = json["instruments"][0]["events"];
            // Event 0 belongs to F0003, stamped 1577836800. Its JSON carries the stored time,
            // although the recording is kept out of the continuity.
            EXPECT_EQ(events[0]["at"], "2020-01-01T00:00:00Z");
            // Event 2 belongs to F0005, after the two events about time. F0007 is suspect because
            // 0.45 degrees of latitude away from the other files comes to about 50 km.
            EXPECT_EQ(events[2]["latitude"], 0.0);
            EXPECT_NE(text.find("suspect       2 by time, 2 by position"), std::string::npos)
                << text;
          }),
      // Two files a month before the rest, named before it, are an earlier deployment: a gap.
      scanCase("an earlier deployment named before the rest",
               joined({sequence(1, 2, kT0 - 30 * 86400), sequence(3, 20, kT0)}),
               {span("gap", "F0002.sd", "F0003.sd", "2023-10-15T22:13:40Z", "2023-11-14T22:13:20Z",
                     2591980, 259198000, "2591980 s (29 d 23 h), 259198000 samples")}),
      scanCase("two instruments interleaved on one card",
               {at("1.sd", kT0), at("2.sd", kT0 + 10).of(301), at("3.sd", kT0 + 20),
                at("4.sd", kT0 + 30).of(301)},
               {span("gap", "1.sd", "3.sd", "2023-11-14T22:13:30Z", "2023-11-14T22:13:40Z", 10,
                     1000, "10 s, 1000 samples"),
                span("gap", "2.sd", "4.sd", "2023-11-14T22:13:40Z", "2023-11-14T22:13:50Z", 10,
                     1000, "10 s, 1000 samples")},
               {}, 0,
               [](const Json& json, const std::string&, const fs::path& card) {
                 // The list is ordered by instrument number first and by start time within it: 201
                 // has 1.sd and 3.sd, 301 has 2.sd and 4.sd. The gaps are therefore between files
                 // two places apart on the card.
                 const std::vector<std::string> order{"1.sd", "3.sd", "2.sd", "4.sd"};
                 // An ASSERT, because the loop below indexes the array.
                 ASSERT_EQ(json["recordings"].size(), order.size());
                 for (std::size_t i = 0; i < order.size(); ++i) {
                   EXPECT_EQ(json["recordings"][i]["path"], (card / order[i]).string());
                 }
                 EXPECT_EQ(json["summary"]["instruments"], 2);
                 EXPECT_EQ(json["instruments"][1]["instrument"], 301);
               }),
      scanCase("file names out of time order",
               {at("c.sd", kT0), at("a.sd", kT0 + 10), at("b.sd", kT0 + 20)}, {}, {}, 0,
               [](const Json& json, const std::string& text, const fs::path& card) {
                 // Recordings of one instrument are listed by start time. Sorted by name, a.sd
                 // would come first, and each joint would look broken.
                 const std::vector<std::string> order{"c.sd", "a.sd", "b.sd"};
                 for (std::size_t i = 0; i < order.size(); ++i) {
                   EXPECT_EQ(json["recordings"][i]["path"], (card / order[i]).string());
                 }
                 // The text must keep the same order. The slash ties each search to a whole file
                 // name.
                 EXPECT_LT(text.find("/c.sd"), text.find("/a.sd"));
                 EXPECT_LT(text.find("/a.sd"), text.find("/b.sd"));
               }),
      scanCase(
          "a change of rate and then of scales mid-card",
          {at("a.sd", kT0), at("b.sd", kT0 + 10, 2000, 200.0f),
           at("c.sd", kT0 + 20, 2000, 200.0f).scaled(0.5f)},
          {between("rateChange", "a.sd", "b.sd", "2023-11-14T22:13:30Z", "from 100 Hz to 200 Hz"),
           between("scaleChange", "b.sd", "c.sd", "2023-11-14T22:13:40Z")}),
      scanCase("a last file cut mid-record", {at("a.sd", kT0), at("b.sd", kT0 + 10).cut(7)}, {}, {},
               0,
               [](const Json& json, const std::string& text, const fs::path&) {
                 // Index 1 is b.sd, the later of the two.
                 const Json& last = json["recordings"][1];
                 EXPECT_EQ(last["truncated"], true);
                 EXPECT_EQ(last["ignoredBytes"], 7);
                 EXPECT_EQ(last["records"], 1000);
                 // The end comes from the 1000 whole records, 10 s after the start at 22:13:30.
                 // The 7 bytes left over are counted as ignored and do not move it.
                 EXPECT_EQ(last["end"], "2023-11-14T22:13:40Z");
                 EXPECT_EQ(json["summary"]["truncated"], 1);
                 EXPECT_NE(text.find("imported, last record cut short (7 bytes ignored)"),
                           std::string::npos);
               }),
      // The refused file would close the gap if it counted; the plug-in does not import it,
      // so its cut last record is no recording cut short.
      scanCase("refused and unreadable files among good ones",
               {at("a.sd", kT0), at("r.sd", kT0 + 10).channels(3).cut(7), rawFile("u.sd", 600),
                at("b.sd", kT0 + 20)},
               {span("gap", "a.sd", "b.sd", "2023-11-14T22:13:30Z", "2023-11-14T22:13:40Z", 10,
                     1000, "10 s, 1000 samples")},
               {}, 1,
               [](const Json& json, const std::string& text, const fs::path& card) {
                 // The order is a.sd, r.sd, b.sd, u.sd. The refused file still has a readable
                 // header and takes its place by time; the unreadable one comes last, although it
                 // was planted before b.sd.
                 ASSERT_EQ(json["recordings"].size(), 4u);
                 EXPECT_EQ(json["recordings"][1]["path"], (card / "r.sd").string());
                 EXPECT_EQ(json["recordings"][1]["status"], "refused");
                 EXPECT_EQ(json["recordings"][3]["path"], (card / "u.sd").string());
                 EXPECT_EQ(json["recordings"][3]["status"], "unreadable");
                 EXPECT_EQ(json["summary"]["refused"], 1);
                 EXPECT_EQ(json["summary"]["unreadable"], 1);
                 // r.sd was planted with 7 bytes too many, but the flag and the count below cover
                 // only recordings that are imported.
                 EXPECT_EQ(json["recordings"][1]["truncated"], false);
                 EXPECT_EQ(json["summary"]["truncated"], 0);
                 EXPECT_NE(text.find("; 0 cut short,"), std::string::npos);
                 EXPECT_NE(text.find("refused for its channel count 3"), std::string::npos);
                 EXPECT_NE(text.find("unreadable: 600 bytes, shorter than the 1024-byte header"),
                           std::string::npos);
               }),
      // 0.125 Hz: 21600 records are two days, from 23:00 on 28 February over the leap day.
      scanCase("a recording over midnight and a leap day",
               {at("a.sd", 1709161200, 21600, 0.125f), at("b.sd", 1709337600, 100, 0.125f)},
               {span("gap", "a.sd", "b.sd", "2024-03-01T23:00:00Z", "2024-03-02T00:00:00Z", 3600,
                     450, "3600 s (1 h), 450 samples")},
               {}, 0,
               [](const Json& json, const std::string& text, const fs::path&) {
                 // 21600 records at 0.125 Hz last 172800 s, exactly two days. From 23:00 on 28
                 // February that leads to 23:00 on 1 March only if 29 February is counted; without
                 // the leap day the end would fall on 2 March.
                 EXPECT_EQ(json["recordings"][0]["start"], "2024-02-28T23:00:00Z");
                 EXPECT_EQ(json["recordings"][0]["end"], "2024-03-01T23:00:00Z");
                 EXPECT_EQ(json["recordings"][0]["durationSeconds"], 172800.0);
                 // The start, end, record count and duration columns of one line, matched with
                 // their padding. A change of column widths has to be followed here.
                 EXPECT_NE(text.find("2024-02-28T23:00:00Z  2024-03-01T23:00:00Z  21600    "
                                     "172800 s"),
                           std::string::npos);
               }),
      // The ends lie past the largest int32 second; the earliest start is the smallest one.
      scanCase("start times at the int32 limits",
               {at("min.sd", std::numeric_limits<std::int32_t>::min(), 10, 1.0f),
                at("a.sd", 2147483600, 100, 1.0f),
                at("max.sd", std::numeric_limits<std::int32_t>::max(), 100, 1.0f)},
               {span("gap", "min.sd", "a.sd", "1901-12-13T20:46:02Z", "2038-01-19T03:13:20Z",
                     4294967238.0, 4294967238.0, "4294967238 s (49710 d 6 h), 4294967238 samples"),
                span("overlap", "a.sd", "max.sd", "2038-01-19T03:14:07Z", "2038-01-19T03:15:00Z",
                     53, 53, "53 s, 53 samples")},
               {}, 0,
               [](const Json& json, const std::string& text, const fs::path&) {
                 // The earliest start comes first, so the order has to treat stored times as
                 // signed.
                 const Json& min = json["recordings"][0];
                 // Nanoseconds since 1970, held as a signed 64-bit number. About 2.1e18 in size,
                 // the value stays well within the limit of about 9.2e18.
                 EXPECT_EQ(min["startNs"], -2147483648LL * 1000000000LL);
                 EXPECT_EQ(min["storedStartTime"], -2147483648LL);
                 // The scan works with the stored negative time, while the start time the host
                 // receives is 0. Both are reported, and the text line at the end of this case
                 // says so too.
                 EXPECT_EQ(min["hostStartTime"], 0);
                 // The last file starts at 2147483647 and lasts 100 s, so it ends at 2147483747.
                 // In 32-bit seconds that sum would overflow.
                 EXPECT_EQ(json["recordings"][2]["endNs"], 2147483747LL * 1000000000LL);
                 EXPECT_EQ(json["summary"]["endOfData"], "2038-01-19T03:15:47Z");
                 EXPECT_NE(text.find("the host receives start time 0"), std::string::npos);
               }),
      scanCase(
          "a rate of 0 or NaN gives no end time",
          {at("zero.sd", kT0, 1000, 0.0f), at("nan.sd", kT0 + 10, 1000, kNaN),
           at("ok.sd", kT0 + 20)},
          {between("noEndTime", "zero.sd", "zero.sd"), between("noEndTime", "nan.sd", "nan.sd")},
          {}, 0,
          [](const Json& json, const std::string& text, const fs::path&) {
            // Index 0 has rate 0 and index 1 has NaN. The length is records / rate, which neither
            // rate can give, so the end and the duration are null and the reason is stated.
            for (int i = 0; i < 2; ++i) {
              const Json& r = json["recordings"][i];
              EXPECT_TRUE(r["end"].is_null());
              EXPECT_TRUE(r["durationSeconds"].is_null());
              EXPECT_EQ(r["noEndTime"], "the sample rate is not a positive number");
            }
            // Only the NaN file is checked for null here: a rate of 0 is a number JSON can hold.
            EXPECT_TRUE(json["recordings"][1]["sampleRate"].is_null());
            // This is the start of ok.sd at kT0 + 20. The two files without an end time start
            // earlier but do not count towards the span.
            EXPECT_EQ(json["summary"]["firstSample"], "2023-11-14T22:13:40Z");
            EXPECT_NE(text.find("no end time: the sample rate is not a positive number"),
                      std::string::npos);
          }),
  };
  return all;
}

// Makes each entry of cases() a test of its own, so that one failing card does not hide the
// others.
class ScanCases : public ::testing::TestWithParam<ScanCase> {};

// Plants the card, scans it once for JSON and once for text, and checks both outputs against one
// list of expected events, so the two forms cannot drift apart unnoticed.
TEST_P(ScanCases, LinesAndJsonShowTheWorkedOutContinuity) {
  const ScanCase& c = GetParam();
  fx::TempDir dir;
  const fs::path card = dir / "card";
  // In the listed order, because a copy needs its original on disk first.
  for (const Planted& p : c.planted) {
    plant(card, p);
  }
  std::vector<std::string> jsonArguments{"scan", "--json", card.string()};
  std::vector<std::string> textArguments{"scan", card.string()};
  jsonArguments.insert(jsonArguments.end(), c.arguments.begin(), c.arguments.end());
  textArguments.insert(textArguments.end(), c.arguments.begin(), c.arguments.end());
  const RunResult jsonRun = runZarnsd(jsonArguments, dir.path());
  const RunResult textRun = runZarnsd(textArguments, dir.path());
  // Both exit codes are asserted before parsing, so a failed run shows its error output instead of
  // a parse exception.
  ASSERT_EQ(jsonRun.exitCode, c.exitCode) << jsonRun.err;
  ASSERT_EQ(textRun.exitCode, c.exitCode) << textRun.err;
  const Json json = Json::parse(jsonRun.out);

  // Every planted file appears once, with a verdict.
  ASSERT_EQ(json["recordings"].size(), c.planted.size());
  for (const Planted& p : c.planted) {
    const std::string path = (card / p.name).string();
    int seen = 0;
    for (const Json& r : json["recordings"]) {
      // Counts rather than searches, so a file listed twice fails as well as one left out.
      seen += r["path"] == path ? 1 : 0;
    }
    EXPECT_EQ(seen, 1) << path;
    // The spaces around the path keep it from matching as the beginning of a longer name.
    EXPECT_NE(textRun.out.find("  " + path + " "), std::string::npos) << path;
  }

  // Gathers the events of all instruments into one list, in the order of the JSON, to stand beside
  // the case's flat list. A case with two instruments therefore lists the lower number's events
  // first.
  std::vector<Json> events;
  for (const Json& instrument : json["instruments"]) {
    for (const Json& event : instrument["events"]) {
      events.push_back(event);
    }
  }
  // Asserted because the loop below uses one index for both lists. On failure the reported events
  // are printed in full.
  ASSERT_EQ(events.size(), c.events.size()) << json["instruments"].dump(2);
  for (std::size_t i = 0; i < c.events.size(); ++i) {
    const ExpectedEvent& want = c.events[i];
    const Json& got = events[i];
    SCOPED_TRACE(want.kind + " " + want.after);
    EXPECT_EQ(got["kind"], want.kind);
    EXPECT_EQ(got["before"], (card / want.before).string());
    EXPECT_EQ(got["after"], (card / want.after).string());
    if (want.kind == "gap" || want.kind == "overlap") {
      EXPECT_EQ(got["from"], want.from);
      EXPECT_EQ(got["to"], want.to);
      // The expected lengths are written to nine decimals: 3/7 s appears as 0.428571429, which is
      // about 4e-10 off and within this margin.
      EXPECT_NEAR(got["seconds"].get<double>(), want.seconds, 1e-9);
      // Wider than the margin for seconds, because the sample count is the length times the rate
      // and carries its rounding error along.
      EXPECT_NEAR(got["samples"].get<double>(), want.samples, 1e-6);
    }
    if (want.kind == "rateChange" || want.kind == "scaleChange") {
      // The JSON names this moment `at`, whereas the expectation keeps it in `from`.
      EXPECT_EQ(got["at"], want.from);
    }
    EXPECT_TRUE(hasEventLine(textRun.out, textKind(want.kind), expectedFragment(want, card)))
        << expectedFragment(want, card) << "\n"
        << textRun.out;
  }
  // Calling an empty std::function would throw.
  if (c.extra) {
    c.extra(json, textRun.out, card);
  }
}

INSTANTIATE_TEST_SUITE_P(Continuity, ScanCases, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<ScanCase>& info) {
                           // GoogleTest takes only letters, digits and underscores in a test's
                           // name, so "an overlap" becomes an_overlap. Case names must still
                           // differ once their other characters are replaced, and none may be
                           // empty.
                           std::string name;
                           for (char ch : std::string(info.param.name)) {
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can hold.
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace zarn::sdtool::testing

namespace zarn::sdtool::testing {
namespace {

// Three recordings with suffixes in different letter case, and two files that are none. The first
// two abut and end at kT0 + 20, so the third leaves a gap of 10 s.
void plantCard(const fs::path& card) {
  plant(card, at("2026/01/a.sd", kT0));
  plant(card, at("2026/01/B.SD1", kT0 + 10));
  plant(card, at("2026/02/c.Sd", kT0 + 30));
  fx::writeBytes(card / "2026/notes.txt", {'h', 'i'});
  // Holds .sd in its name without ending in it, so only a check of the last suffix keeps it out.
  fx::writeBytes(card / "2026/01/a.sd.bak", {1});
}

TEST(FolderInputs, CheckAndInfoTakeEveryRecordingOfAFolder) {
  fx::TempDir dir;
  const fs::path card = dir / "card";
  plantCard(card);
  // The output lists B.SD1 before a.sd although a.sd is earlier in time: folder contents come in
  // byte order of their paths, where capitals precede small letters.
  const RunResult check = runZarnsd({"check", card.string()}, dir.path());
  EXPECT_EQ(check.exitCode, 0) << check.err;
  EXPECT_EQ(check.out, (card / "2026/01/B.SD1").string() + ": imported with 1000 records\n" +
                           (card / "2026/01/a.sd").string() + ": imported with 1000 records\n" +
                           (card / "2026/02/c.Sd").string() + ": imported with 1000 records\n");
  // The two are notes.txt and a.sd.bak. Skipping them is reported on stderr and leaves the exit
  // code at 0.
  EXPECT_EQ(check.err, "zarnsd: 2 files in folders skipped: not .sd or .sd1\n");

  const RunResult info = runZarnsd({"info", "--json", card.string()}, dir.path());
  EXPECT_EQ(info.exitCode, 0) << info.err;
  const Json all = Json::parse(info.out);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2]["file"], (card / "2026/02/c.Sd").string());
}

// What a Mac leaves beside each file it copies: `._NAME`, beginning with the AppleDouble
// signature, the rest of no concern here.
void plantAppleDouble(const fs::path& path) {
  // 4096 bytes are more than the 1024-byte header, so such a file cannot be set aside merely for
  // being too short.
  std::vector<std::uint8_t> bytes(4096, 0);
  const std::uint8_t head[] = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};
  std::copy(std::begin(head), std::end(head), bytes.begin());
  fs::create_directories(path.parent_path());
  fx::writeBytes(path, bytes);
}

TEST(FolderInputs, MacCompanionFilesAreOtherFilesNeverRecordings) {
  fx::TempDir dir;
  const fs::path card = dir / "card";
  plant(card, at("F0001.sd", kT0));
  plant(card, at("F0002.sd", kT0 + 10));
  plantAppleDouble(card / "._F0001.sd");
  plantAppleDouble(card / "._F0002.sd");
  plantAppleDouble(card / "sub/copied.SD1");  // known by its bytes, not by its name
  const std::string skipped =
      "zarnsd: 3 macOS companion files (AppleDouble) skipped: no recordings\n";
  // Each command must give the same notice, exit with 0 and keep the companions out of its output.
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {{"check", card.string()}, skipped},
      {{"info", card.string()}, skipped},
      {{"scan", "--json", card.string()}, skipped},
      {{"archive", card.string(), "-o", (dir / "sds").string()}, skipped},
      // Named directly, such a file is still no recording.
      {{"check", (card / "F0001.sd").string(), (card / "._F0001.sd").string()},
       "zarnsd: 1 macOS companion file (AppleDouble) skipped: no recordings\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const RunResult run = runZarnsd(c.arguments, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, c.err);
    // Covers the two companions named ._F. The one called copied.SD1 would pass this search, so
    // the recording count below accounts for it.
    EXPECT_EQ(run.out.find("._F"), std::string::npos) << run.out;
  }
  const Json json = Json::parse(runZarnsd({"scan", "--json", card.string()}, dir.path()).out);
  EXPECT_EQ(json["recordings"].size(), 2u);
  // A companion read as a recording could bring a made-up instrument number, so there must be just
  // the planted one.
  ASSERT_EQ(json["instruments"].size(), 1u);
  EXPECT_EQ(json["instruments"][0]["instrument"], 201);
  // The companions are counted among the other files and again on their own, so both numbers are 3
  // for the same three files. The text line further down splits the total into 0 of a wrong suffix
  // and 3 of this kind.
  EXPECT_EQ(json["summary"]["otherFiles"], 3);
  EXPECT_EQ(json["summary"]["appleDoubleFiles"], 3);
  // The three companions are byte for byte alike, yet they must not be reported as copies of each
  // other.
  EXPECT_EQ(json["summary"]["duplicates"], 0);
  const RunResult text = runZarnsd({"scan", card.string()}, dir.path());
  EXPECT_NE(text.out.find("3 skipped (0 not .sd or .sd1, 3 macOS AppleDouble), 0 excluded"),
            std::string::npos)
      << text.out;
}

// A pattern option takes one pattern; the paths after it are inputs, for every command that
// takes recordings.
TEST(FolderInputs, APatternOptionTakesOnePatternAndLeavesThePathsAfterIt) {
  fx::TempDir dir;
  const fs::path card1 = dir / "card1";
  const fs::path card2 = dir / "card2";
  plant(card1, at("F0001.sd", kT0));
  plant(card1, at("skip/F0001.sd", kT0));
  plant(card2, at("F0002.sd", kT0 + 10));
  plant(card2, at("F0003.sd", kT0 + 20));
  // An option stands last on purpose: if --include took more than one value, it would swallow the
  // card paths that follow. The patterns drop skip/F0001.sd from the first card and F0003.sd from
  // the second, and leave F0001.sd and F0002.sd.
  const std::vector<std::string> patterns{"--exclude", "skip/*",    "--exclude",
                                          "*3.sd",     "--include", "F*"};
  struct Case {
    // The command with its own options. The patterns and then the two cards are appended to it.
    std::vector<std::string> command;
    std::function<void(const RunResult&)> expect;
  };
  const Case cases[] = {
      {{"scan", "--json"},
       [](const RunResult& run) {
         const Json json = Json::parse(run.out);
         ASSERT_EQ(json["recordings"].size(), 2u);
         EXPECT_NE(json["recordings"][0]["path"].get<std::string>().find("card1/F0001.sd"),
                   std::string::npos);
         // One file dropped by each --exclude pattern.
         EXPECT_EQ(json["summary"]["excludedFiles"], 2);
       }},
      {{"check"},
       [&](const RunResult& run) {
         EXPECT_EQ(run.out, (card1 / "F0001.sd").string() + ": imported with 1000 records\n" +
                                (card2 / "F0002.sd").string() + ": imported with 1000 records\n");
       }},
      {{"info", "--json"},
       [](const RunResult& run) { EXPECT_EQ(Json::parse(run.out).size(), 2u); }},
      {{"archive", "-o", (dir / "sds").string()},
       [](const RunResult& run) {
         // The two files left abut at kT0 + 10, so they join into one trace. Had the patterns let
         // F0003.sd through or lost a file, the two cards would no longer give the recordings
         // expected above.
         EXPECT_NE(run.out.find("archived 1 trace into 5 day files"), std::string::npos) << run.out;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0]);
    std::vector<std::string> arguments = c.command;
    arguments.insert(arguments.end(), patterns.begin(), patterns.end());
    arguments.push_back(card1.string());
    arguments.push_back(card2.string());
    const RunResult run = runZarnsd(arguments, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    c.expect(run);
  }
}

// A folder named beside others that holds no recording is said, also when the patterns
// left nothing of it; the recordings found elsewhere are taken as ever.
TEST(FolderInputs, AFolderNamedThatHoldsNoRecordingIsSaid) {
  fx::TempDir dir;
  const fs::path card = dir / "card";
  plantCard(card);
  // A folder that holds only another empty folder must count as holding no recording.
  fs::create_directories(dir / "empty/sub");
  const std::string a = (card / "2026/01/a.sd").string();
  const std::string empty = (dir / "empty").string();
  // This folder holds just c.Sd, so excluding *.Sd leaves nothing of it. The pattern heeds letter
  // case: a.sd, named in the same command, has to remain.
  const std::string feb = (card / "2026/02").string();
  const std::string none = "zarnsd: " + empty + ": holds no recording (.sd, .sd1)\n";
  // Worded differently from the message for an empty folder, so the user can tell that the
  // patterns, and not the card, are the reason.
  const std::string filtered =
      "zarnsd: " + feb + ": holds no recording that --include and --exclude let through\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {{"check", a, empty}, none},
      {{"info", "--json", a, empty}, none},
      {{"scan", "--json", empty, a}, none},
      {{"check", a, feb, "--exclude", "*.Sd"}, filtered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const RunResult run = runZarnsd(c.arguments, dir.path());
    // The notice is no failure as long as recordings are found elsewhere.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_NE(run.out.find(a), std::string::npos) << run.out;
  }
}

// A card path that does not exist (a typo, a card not mounted) is said, never a report of
// nothing or a summary of nothing archived, and the command fails; named beside a card, the
// card is worked on as ever. info and check answer for it in its place in their list.
TEST(FolderInputs, AMissingInputIsSaidAndFailsEveryCommand) {
  fx::TempDir dir;
  const fs::path card = dir / "card";
  plant(card, at("a.sd", kT0));
  const std::string gone = (dir / "gone").string();
  const std::string sds = (dir / "sds").string();
  const std::string said = "zarnsd: " + gone + ": no such file or folder\n";
  // When the missing path was the only input, a second line says that nothing was found. With a
  // card beside it, only the first line appears.
  const std::string nothing = said + "zarnsd: no recordings (.sd, .sd1) found\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
    std::string out;  // the start of stdout
  };
  const Case cases[] = {
      {{"scan", gone}, nothing, ""},
      {{"scan", "--json", gone + "/"},
       "zarnsd: " + gone + "/: no such file or folder\n" +
           "zarnsd: no recordings (.sd, .sd1) found\n",
       ""},
      {{"archive", gone, "-o", sds}, nothing, ""},
      {{"quality", gone}, nothing, ""},
      {{"quality", gone, "-o", sds}, nothing, ""},
      {{"scan", gone, card.string()}, said, "recordings"},
      {{"archive", card.string(), gone, "-o", sds}, said, "archived 1 trace into 5 day files"},
      {{"info", gone}, "zarnsd: " + gone + ": unreadable: no such file\n", ""},
      {{"check", gone, card.string()}, "", gone + ": unreadable: no such file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments[1]);
    // Clears what an earlier case archived; otherwise the check below that no archive exists could
    // fail because of another case.
    fs::remove_all(sds);
    const RunResult run = runZarnsd(c.arguments, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, c.err);
    // Compares only the beginning, since the rest of a report depends on the card.
    EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
    // An empty prefix matches any output, so these cases need their own check that stdout is
    // empty.
    if (c.out.empty()) {
      EXPECT_EQ(run.out, "");
      EXPECT_FALSE(fs::exists(sds)) << "a run with nothing to archive makes no archive";
    }
  }
}

TEST(FolderInputs, OrderOfInputsDoesNotChangeTheScan) {
  fx::TempDir dir;
  const fs::path card = dir / "card";
  plantCard(card);
  const std::string jan = (card / "2026/01").string();
  const std::string feb = (card / "2026/02/c.Sd").string();
  // The inputs overlap: the January folder and the February file both lie inside the card, so each
  // recording is reached twice.
  const RunResult one = runZarnsd({"scan", "--json", jan, feb, card.string()}, dir.path());
  const RunResult two = runZarnsd({"scan", "--json", card.string(), feb, jan}, dir.path());
  ASSERT_EQ(one.exitCode, 0) << one.err;
  // Compares the whole documents byte for byte, so a list or count that followed the order of the
  // arguments would fail.
  EXPECT_EQ(one.out, two.out);
  const Json json = Json::parse(one.out);
  EXPECT_EQ(json["recordings"].size(), 3u);  // each file once, however often it is named
  // notes.txt and a.sd.bak. The second is reached through both the January folder and the card,
  // and must be counted once.
  EXPECT_EQ(json["summary"]["otherFiles"], 2);
  // From kT0 + 20, where B.SD1 ends, to the start of c.Sd at kT0 + 30.
  EXPECT_EQ(json["instruments"][0]["events"][0]["kind"], "gap");
}

TEST(FolderInputs, ANameThatIsNotUtf8StillGivesAJsonDocument) {
  fx::TempDir dir;
  const fs::path card = dir / "card";
  // The byte E9 followed by a full stop is not valid UTF-8. The escape ends at the full stop,
  // which is no hexadecimal digit.
  plant(card, at("caf\xE9.sd", kT0));
  const RunResult run = runZarnsd({"scan", "--json", card.string()}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The parse is itself a check: the JSON library throws on text that is not valid UTF-8, so the
  // raw byte must not reach the output.
  const Json json = Json::parse(run.out);
  // The byte that is not UTF-8 shows as \xE9, as every command shows file names.
  EXPECT_EQ(json["recordings"][0]["path"], (card / "caf\\xE9.sd").string());
  EXPECT_EQ(json["recordings"][0]["status"], "imported");
}

TEST(FolderInputs, WhatCannotBeSearchedIsReportedAndFailsTheCommand) {
  fx::TempDir dir;
  const fs::path card = dir / "card";
  plant(card, at("a.sd", kT0));
  // The link points to the folder it lies in, so a search that followed it would enter the same
  // card again and again.
  fs::create_directory_symlink(".", card / "self");
  fs::create_directories(dir / "empty");
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {{"check", card.string()},
       "zarnsd: " + (card / "self").string() + ": symbolic link loop, skipped\n"},
      {{"scan", card.string()},
       "zarnsd: " + (card / "self").string() + ": symbolic link loop, skipped\n"},
      {{"info", (dir / "empty").string()}, "zarnsd: no recordings (.sd, .sd1) found\n"},
  };
  for (const Case& c : cases) {
    const RunResult run = runZarnsd(c.arguments, dir.path());
    // The exit code is 1 even for the card whose recording was found, because part of what was
    // named could not be searched.
    EXPECT_EQ(run.exitCode, 1) << c.arguments[0];
    EXPECT_EQ(run.err, c.err) << c.arguments[0];
  }
}

TEST(ScanOutputs, ReportAndPictureGoToFilesButNeverOverARecording) {
  fx::TempDir dir;
  const fs::path card = dir / "card";
  plant(card, at("a.sd", kT0));
  // Starts 10 s after a.sd ends, so the report and the picture have a gap to show.
  plant(card, at("b.sd", kT0 + 20));
  // Kept so the refused runs can be shown to have left the recording's bytes alone.
  const std::string before = readFile(card / "a.sd");
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string err;
  };
  // The order matters for the last three: the first of them creates the report and the picture,
  // the next is refused because they exist, and the last replaces them with --force.
  const Case cases[] = {
      {{"-o", (card / "a.sd").string()},
       1,
       "zarnsd: " + (card / "a.sd").string() +
           ": is the recording itself; choose another output\n"},
      {{"--svg", (card / "b.sd").string()},
       1,
       "zarnsd: " + (card / "b.sd").string() +
           ": is the recording itself; choose another output\n"},
      {{"-o", (dir / "same").string(), "--svg", (dir / "same").string()},
       1,
       "zarnsd: " + (dir / "same").string() +
           ": names the report file too; choose another picture\n"},
      {{"--json", "-o", (dir / "scan.json").string(), "--svg", (dir / "scan.svg").string()}, 0, ""},
      // A second run finds both files there: refused, then replaced with --force.
      {{"--json", "-o", (dir / "scan.json").string(), "--svg", (dir / "scan.svg").string()},
       1,
       "zarnsd: " + (dir / "scan.svg").string() + ": exists; give --force to replace it\n"},
      {{"--json", "-o", (dir / "scan.json").string(), "--svg", (dir / "scan.svg").string(),
        "--force"},
       0,
       ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"scan", card.string()};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunResult run = runZarnsd(arguments, dir.path());
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments[1];
    EXPECT_EQ(run.err, c.err);
    // Empty in every case: the report either goes to its file or is not made at all.
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(readFile(card / "a.sd"), before);
  // Naming one file for both outputs is refused before either is written.
  EXPECT_FALSE(fs::exists(dir / "same"));
  // Read after the whole sequence, so these are the files that the run with --force left.
  const Json json = Json::parse(readFile(dir / "scan.json"));
  EXPECT_EQ(json["summary"]["gaps"], 1);
  EXPECT_NE(readFile(dir / "scan.svg").find("class=\"gap\""), std::string::npos);
}

// A clock reset's recording given its true start in a corrections table: scan and export place
// it there alike (the stored header unchanged), and the recording is judged again, no longer
// apart in time. A table the commands cannot take is refused with its line.
TEST(ZarnsdScan, ATimeCorrectionPlacesARecordingAlikeForScanAndExport) {
  fx::TempDir dir;
  const fs::path card = dir / "card";
  fs::create_directories(card);
  // The twelve files F0010 to F0021 start a minute apart from here. The one with i = 5, F0015, is
  // stamped 2020 instead of 00:05:00, the place it would have in the row.
  constexpr std::int32_t k2026 = 1772582400;  // 2026-03-04T00:00:00Z
  for (int i = 0; i < 12; ++i) {
    const std::int32_t start = i == 5 ? 1577836800 : k2026 + i * 60;  // 2020-01-01 for F0015
    // Each file lasts 60 s and so reaches the start of the next. The seeds differ, so no two files
    // hold the same samples.
    const RunResult gen = runZarnsd(
        {"gen", "-o", (card / ("F00" + std::to_string(10 + i) + ".sd")).string(), "--rate", "10",
         "--duration", "60", "--start", std::to_string(start), "--seed", std::to_string(i + 1)},
        dir.path());
    ASSERT_EQ(gen.exitCode, 0) << gen.err;
  }
  const std::string sixth = (card / "F0015.sd").string();
  // The stream is a temporary and closes at the end of the statement, so the table is complete on
  // disk before the command reads it. The row leaves the offset empty and gives only a start.
  std::ofstream(dir / "corrections.csv") << "recording,offset,start\n"
                                         << sixth << ",,2026-03-04T00:05:00Z\n";
  const std::string table = (dir / "corrections.csv").string();
  const RunResult scan =
      runZarnsd({"scan", "--json", "--time-corrections", table, card.string()}, dir.path());
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
  const Json json = Json::parse(scan.out);
  // Put back at 00:05:00, F0015 fills the minute between F0014 and F0016. Left at 2020 it would be
  // suspect, and that minute would be a gap of 60 s.
  EXPECT_EQ(json["summary"]["suspectTime"], 0);
  EXPECT_EQ(json["summary"]["gaps"], 0);
  EXPECT_EQ(json["summary"]["firstSample"], "2026-03-04T00:00:00Z");
  for (const Json& r : json["recordings"]) {
    if (r["path"] == sixth) {
      EXPECT_EQ(r["start"], "2026-03-04T00:05:00Z");
      // The correction changes where the recording is placed, while the time read from its header
      // is still reported as stored.
      EXPECT_EQ(r["storedStartTime"], 1577836800);
    }
  }
  // Exports the single file to stdout with the same table, to show that it gets the start the scan
  // gave it.
  const RunResult csv = runZarnsd(
      {"export", sixth, "-f", "csv", "--time", "utc", "--time-corrections", table, "-o", "-"},
      dir.path());
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  // Skips the heading line and takes the first 27 characters, the length of a UTC time with six
  // decimals, so the first sample's time is compared in full.
  EXPECT_EQ(csv.out.substr(csv.out.find('\n') + 1, 27), "2026-03-04T00:05:00.000000Z");

  // A path in the table as plainly written matches the card named another way.
  std::ofstream(dir / "plain.csv") << "recording,start\n"
                                   << card.string() << "/F0015.sd,2026-03-04T00:05:00Z\n";
  // The card is given with a needless dot and a double slash, while the table has the plain path.
  // They match only if both are brought to one form before comparing.
  const RunResult plain =
      runZarnsd({"scan", "--json", "--time-corrections", (dir / "plain.csv").string(),
                 dir.path().string() + "/.//card"},
                dir.path());
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(Json::parse(plain.out)["summary"]["suspectTime"], 0);

  struct Refused {
    const char* table;
    const char* says;
  };
  // The first four are faults in the table itself and are reported with its line: an unknown
  // column, an offset and a start in one row, a fraction of a second, and a day that does not
  // exist. The last table reads well, but would move the start from 1577836800 to -1, so the
  // message names the recording instead.
  const Refused refused[] = {
      {"recording,shift\nF0015.sd,1\n", "corrections.csv:1: column \"shift\""},
      {"recording,offset,start\nF0015.sd,5,2026-03-04T00:05:00Z\n",
       "corrections.csv:2: give either an offset or a start"},
      {"recording,offset\nF0015.sd,1.5\n", "corrections.csv:2: offset \"1.5\" is no whole"},
      {"recording,start\nF0015.sd,2026-02-30T00:00:00Z\n", "corrections.csv:2: start"},
      {"recording,offset\nF0015.sd,-1577836801\n", "F0015.sd: the time correction"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.table);
    // Opening the file again empties it, so each table replaces the one before under the same
    // path.
    std::ofstream(dir / "corrections.csv") << r.table;
    const RunResult run =
        runZarnsd({"scan", "--time-corrections", table, card.string()}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    // Only the telling part is looked for, because the full message also holds the path of the
    // temporary folder.
    EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace zarn::sdtool::testing
