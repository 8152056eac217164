// The card model as a library: which files a walk finds, and what the inventory makes of
// recordings written by the fixture writer, against spans worked out here.
#include <gtest/gtest.h>

#include <filesystem>

#include "card_inventory.h"
#include "card_walk.h"
#include "sd_fixture.h"

namespace zarn::sdtool {
namespace {

namespace fx = fixture;
namespace fs = std::filesystem;

// Parent folders are created first because opening an output file does not create them. Rate and
// seed have defaults, so two calls that differ only in path are meant to yield identical files,
// which the duplicate test relies on.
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
  const std::string root = card.path().string();
  // The second root lies inside the first, so everything under a can be reached twice. The
  // expected list still names each file once, in path order, whichever root is given first.
  const CardWalk forward = walkCard({root, root + "/a"}, {});
  const CardWalk backward = walkCard({root + "/a", root}, {});
  const std::vector<std::string> expected{root + "/a/b/one.SD", root + "/a/two.Sd1",
                                          root + "/three.sd"};
  EXPECT_EQ(forward.recordings, expected);
  EXPECT_EQ(backward.recordings, expected);
  // notes.txt and x.sd2 are the two others: each counts once despite the nested root, and .sd2 is
  // not accepted as a recording, while .SD and .Sd1 are.
  EXPECT_EQ(forward.otherFiles, 2);
  EXPECT_TRUE(forward.problems.empty());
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
  // The four files leave the instrument at the fixture's default, so they form a single timeline.
  ASSERT_EQ(inventory.instruments.size(), 1u);
  const InstrumentContinuity& continuity = inventory.instruments[0];
  // Exactly three: the copy must be reported as a duplicate only, not as a further overlap of 20
  // .. 30 with its twin.
  ASSERT_EQ(continuity.events.size(), 3u);
  const Nanoseconds second = kNanosecondsPerSecond;
  EXPECT_EQ(continuity.events[0].kind, EventKind::gap);
  EXPECT_EQ(continuity.events[0].from, 10 * second);
  EXPECT_EQ(continuity.events[0].to, 12 * second);
  // The samples missing from the gap: 2 s x 100 Hz = 200.
  EXPECT_EQ(continuity.events[0].samples, 200.0);
  EXPECT_EQ(continuity.events[1].kind, EventKind::overlap);
  EXPECT_EQ(continuity.events[1].from, 20 * second);
  EXPECT_EQ(continuity.events[1].to, 22 * second);
  EXPECT_EQ(continuity.events[2].kind, EventKind::duplicate);
  // The event's after is an index into inventory.recordings, not a path; of the two identical
  // files, copy.sd is the one reported.
  EXPECT_EQ(inventory.recordings[continuity.events[2].after].facts.path,
            (card / "copy.sd").string());
  EXPECT_EQ(continuity.gapTime, 2 * second);
  // The last data comes from 3.sd, 20 s + 10 s. The overlap does not shorten the gap time checked
  // above.
  EXPECT_EQ(*continuity.endOfData, 30 * second);
}

}  // namespace
}  // namespace zarn::sdtool
