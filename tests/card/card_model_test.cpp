// The card model as a library: which files a walk finds, and what the inventory makes of
// recordings written by the fixture writer, against spans worked out here.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <optional>

#include "card/card_inventory.h"
#include "card/card_walk.h"
#include "sd_fixture.h"

namespace zarn::sdtool {
namespace {

namespace fx = fixture;
namespace fs = std::filesystem;

void writeRecording(const fs::path& path, std::int32_t start, std::int32_t records,
                    float rate = 100.0f, std::uint32_t seed = 1) {
  fx::SdFields fields;
  fields.startTime = start;
  fields.sampleRate = rate;
  fs::create_directories(path.parent_path());
  fx::writeBytes(path, fx::makeFile(fields, fx::makeRecords(records, seed)));
}

TEST(CardModel, WalkFindsRecordingsInNestedFoldersWhateverTheOrder) {
  fx::TempDir card;
  writeRecording(card / "a/b/one.SD", 0, 1);
  writeRecording(card / "a/two.Sd1", 0, 1);
  writeRecording(card / "three.sd", 0, 1);
  fx::writeBytes(card / "a/notes.txt", {1, 2, 3});
  fx::writeBytes(card / "a/b/x.sd2", {1});
  ASSERT_EQ(mkfifo((card / "a/pipe.sd").c_str(), 0600), 0);  // an open would wait
  const std::string root = card.path().string();
  const CardWalk forward = walkCard({root, root + "/a"}, {});
  const CardWalk backward = walkCard({root + "/a", root}, {});
  const std::vector<std::string> expected{root + "/a/b/one.SD", root + "/a/two.Sd1",
                                          root + "/three.sd"};
  EXPECT_EQ(forward.recordings, expected);
  EXPECT_EQ(backward.recordings, expected);
  EXPECT_EQ(forward.otherFiles, 3);
  EXPECT_TRUE(forward.problems.empty());
}

TEST(CardModel, WalkCanKeepTheOrderOfTheInputs) {
  fx::TempDir card;
  writeRecording(card / "z.sd", 0, 1);
  writeRecording(card / "f/b.sd", 0, 1);
  writeRecording(card / "f/a.sd", 0, 1);
  const std::string root = card.path().string();
  WalkOptions options;
  options.keepInputOrder = true;
  // The folder's finds sorted in its place; z.sd named twice appears where it comes first.
  const CardWalk walk =
      walkCard({root + "/z.sd", root + "/f", root + "/z.sd", root + "/none.sd"}, options);
  EXPECT_EQ(walk.recordings, (std::vector<std::string>{root + "/z.sd", root + "/f/a.sd",
                                                       root + "/f/b.sd", root + "/none.sd"}));
}

TEST(CardModel, WalkReportsASymbolicLinkLoopAndTakesEachFileOnce) {
  fx::TempDir card;
  writeRecording(card / "day/one.sd", 0, 1);
  fs::create_directory_symlink("..", card / "day/up");         // back to the card: a loop
  fs::create_directory_symlink("day", card / "also-day");      // the same folder again
  fs::create_symlink("missing.sd", card / "day/dangling.sd");  // a name with no file
  const std::string root = card.path().string();
  const CardWalk walk = walkCard({root}, {});
  const std::vector<std::string> expected{root + "/also-day/dangling.sd", root + "/also-day/one.sd",
                                          root + "/day/dangling.sd"};
  // one.sd is reached as also-day/one.sd and day/one.sd: the first path in order stands.
  // A dangling link has no identity to share, so each of its names is kept for the reader
  // to report as a file it cannot open.
  EXPECT_EQ(walk.recordings, expected);
  ASSERT_FALSE(walk.problems.empty());
  for (const WalkProblem& problem : walk.problems) {
    EXPECT_EQ(problem.what, "symbolic link loop, skipped") << problem.path;
  }
  EXPECT_EQ(walk.problems.front().path, root + "/also-day/up");
}

TEST(CardModel, WalkSkipsAnUnreadableFolderAndGoesOn) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "running as root: a folder without read permission is still readable";
  }
  fx::TempDir card;
  writeRecording(card / "locked/hidden.sd", 0, 1);
  writeRecording(card / "open/seen.sd", 0, 1);
  ASSERT_EQ(chmod((card / "locked").c_str(), 0), 0);
  const CardWalk walk = walkCard({card.path().string()}, {});
  chmod((card / "locked").c_str(), 0700);
  EXPECT_EQ(walk.recordings, std::vector<std::string>{(card / "open/seen.sd").string()});
  ASSERT_EQ(walk.problems.size(), 1u);
  EXPECT_EQ(walk.problems[0].path, (card / "locked").string());
  EXPECT_EQ(walk.problems[0].what, "the folder cannot be read (Permission denied), skipped");
}

TEST(CardModel, PatternsPickRecordingsInFoldersOnly) {
  fx::TempDir card;
  for (const char* name : {"2026-01/a.sd", "2026-01/b.sd", "2026-02/a.sd", "x.sd"}) {
    writeRecording(card / name, 0, 1);
  }
  const std::string root = card.path().string();
  struct Case {
    WalkOptions options;
    std::vector<std::string> expected;  // below the card
    std::int64_t excluded;
  };
  const Case cases[] = {
      {{{"a.sd"}, {}}, {"2026-01/a.sd", "2026-02/a.sd"}, 2},
      {{{"2026-01/*"}, {}}, {"2026-01/a.sd", "2026-01/b.sd"}, 2},
      {{{}, {"2026-0?/a.sd"}}, {"2026-01/b.sd", "x.sd"}, 2},
      {{{"*.sd"}, {"b*"}}, {"2026-01/a.sd", "2026-02/a.sd", "x.sd"}, 1},
  };
  for (const Case& c : cases) {
    const CardWalk walk = walkCard({root}, c.options);
    std::vector<std::string> expected;
    for (const std::string& name : c.expected) {
      expected.push_back(root + "/" + name);
    }
    EXPECT_EQ(walk.recordings, expected);
    EXPECT_EQ(walk.excludedFiles, c.excluded);
  }
  // A file named directly is taken whatever the patterns say.
  WalkOptions none;
  none.include = {"nothing"};
  EXPECT_EQ(walkCard({root + "/x.sd"}, none).recordings, std::vector<std::string>{root + "/x.sd"});
}

TEST(CardModel, EndTimesStayOnTheAxisOrAreLeftOut) {
  const Nanoseconds second = kNanosecondsPerSecond;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  struct Case {
    std::int32_t records;
    float rate;
    std::optional<Nanoseconds> end;  // from a start of 0
    NoEndTime noEnd;
  };
  const Case cases[] = {
      {1000, 100.0f, 10 * second, NoEndTime::none},
      {0, 100.0f, 0, NoEndTime::none},
      {3, 3.0f, second, NoEndTime::none},
      {1, 3.0f, 333333333, NoEndTime::none},  // rounded to the nearest nanosecond
      {1000, 0.0f, std::nullopt, NoEndTime::badRate},
      {1000, -1.0f, std::nullopt, NoEndTime::badRate},
      {1000, nan, std::nullopt, NoEndTime::badRate},
      {1000, infinity, std::nullopt, NoEndTime::badRate},
      // Past about 126 years the end would leave the int64 nanosecond range of the axis.
      {std::numeric_limits<std::int32_t>::max(), 1e-30f, std::nullopt, NoEndTime::outOfRange},
      {std::numeric_limits<std::int32_t>::max(), 1.0f, std::int64_t{2147483647} * second,
       NoEndTime::none},
  };
  for (const Case& c : cases) {
    const RecordingEnd end = recordingEnd(0, c.records, c.rate);
    EXPECT_EQ(end.end, c.end) << c.records << " at " << c.rate;
    EXPECT_EQ(end.noEnd, c.noEnd) << c.records << " at " << c.rate;
  }
  EXPECT_EQ(halfSamplePeriod(100.0), 5'000'000);
  EXPECT_EQ(halfSamplePeriod(3.0), 166'666'667);
  // A rate so slow that half its period does not fit is capped, so end + tolerance cannot
  // overflow.
  EXPECT_EQ(halfSamplePeriod(1e-30), 1'000'000'000'000'000'000);
}

TEST(CardModel, InventoryOrdersByInstrumentStartLongerFirstThenPath) {
  fx::TempDir card;
  const auto write = [&](const std::string& name, std::int16_t instrument, std::int32_t start,
                         std::int32_t records, float rate) {
    fx::SdFields fields;
    fields.instrumentNumber = instrument;
    fields.startTime = start;
    fields.sampleRate = rate;
    fx::writeBytes(card / name, fx::makeFile(fields, fx::makeRecords(records, 1)));
  };
  write("a-short.sd", 201, -100, 5, 1.0f);
  write("b-no-end.sd", 201, -100, 5, 0.0f);  // no end: after every recording with one
  write("c-long.sd", 201, -100, 50, 1.0f);
  write("d-later.sd", 201, -50, 5, 1.0f);
  write("e-first-of-300.sd", 300, -1000, 5, 1.0f);
  write("f-zero-is-100.sd", 0, 0, 5, 1.0f);  // the host reads instrument 0 as 100
  fx::writeBytes(card / "0-unreadable.sd", {1, 2, 3});
  const CardWalk walk = walkCard({card.path().string()}, {});
  const CardInventory inventory = takeInventory(walk.recordings, {});
  std::vector<std::string> order;
  for (const CardRecording& recording : inventory.recordings) {
    order.push_back(fs::path(recording.facts.path).filename().string());
  }
  EXPECT_EQ(order,
            (std::vector<std::string>{"f-zero-is-100.sd", "c-long.sd", "a-short.sd", "b-no-end.sd",
                                      "d-later.sd", "e-first-of-300.sd", "0-unreadable.sd"}));
}

TEST(CardModel, InventoryFindsGapOverlapAndDuplicate) {
  fx::TempDir card;
  // 100 Hz: 1000 records are 10 s.
  writeRecording(card / "1.sd", 0, 1000);
  writeRecording(card / "2.sd", 12, 1000);     // gap 10 .. 12
  writeRecording(card / "3.sd", 20, 1000);     // overlap 20 .. 22
  writeRecording(card / "copy.sd", 20, 1000);  // same bytes as 3.sd
  const CardWalk walk = walkCard({card.path().string()}, {});
  const CardInventory inventory = takeInventory(walk.recordings, {});
  ASSERT_EQ(inventory.recordings.size(), 4u);
  ASSERT_EQ(inventory.instruments.size(), 1u);
  const InstrumentContinuity& continuity = inventory.instruments[0];
  ASSERT_EQ(continuity.events.size(), 3u);
  const Nanoseconds second = kNanosecondsPerSecond;
  EXPECT_EQ(continuity.events[0].kind, EventKind::gap);
  EXPECT_EQ(continuity.events[0].from, 10 * second);
  EXPECT_EQ(continuity.events[0].to, 12 * second);
  EXPECT_EQ(continuity.events[0].samples, 200.0);
  EXPECT_EQ(continuity.events[1].kind, EventKind::overlap);
  EXPECT_EQ(continuity.events[1].from, 20 * second);
  EXPECT_EQ(continuity.events[1].to, 22 * second);
  EXPECT_EQ(continuity.events[2].kind, EventKind::duplicate);
  EXPECT_EQ(inventory.recordings[continuity.events[2].after].facts.path,
            (card / "copy.sd").string());
  EXPECT_EQ(continuity.gapTime, 2 * second);
  EXPECT_EQ(*continuity.endOfData, 30 * second);
}

}  // namespace
}  // namespace zarn::sdtool
