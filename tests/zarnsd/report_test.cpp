// The report page's writer and the pictures drawn from the channel-day feed.
#include <gtest/gtest.h>

#include <string>

#include "sd_fixture.h"
#include "zarnsd/pictures/feed_pictures.h"
#include "zarnsd/report/report_page.h"
#include "zarnsd_run.h"

namespace zarn::sdtool::testing {
namespace {

namespace fx = fixture;
namespace q = zarn::quality;

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// Names on a card are anyone's: none of them may become markup of the page.
TEST(ZarnsdReportPage, EveryTextIsEscapedAndTheOnlyScriptIsThePagesOwn) {
  const std::string hostile =
      "a</td></table><script>alert(1)</script><img src=x onerror=y>\"'&\x01";
  ReportPage page;
  page.title = hostile;
  page.sources = {hostile};
  page.madeBy = hostile;
  page.summary = {{hostile, hostile}};
  page.inventory = {{hostile}, {{hostile}}, {hostile}};
  page.events = {{hostile}, {{hostile}}, {}};
  page.quality = {{hostile}, {{hostile}}, {"channel-day " + hostile}};
  page.qualityNotes = {hostile};
  page.suspects = {{hostile}, {{hostile}}, {}};
  page.availabilitySvg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";
  page.envelopes = {{hostile, "<svg/>"}};
  page.dayPlots = {{hostile, "<svg/>"}, {hostile, "no picture"}};
  const std::string html = reportHtml(page);
  EXPECT_EQ(occurrences(html, "<script"), 1u);
  EXPECT_EQ(occurrences(html, "<img"), 0u);
  EXPECT_EQ(occurrences(html, "alert(1)</script>"), 0u);
  EXPECT_EQ(occurrences(html, "<?xml"), 0u) << "an SVG's declaration inside HTML";
  EXPECT_EQ(occurrences(html, "\x01"), 0u);
  EXPECT_GT(occurrences(html, "&lt;script&gt;alert(1)&lt;/script&gt;"), 8u);
  EXPECT_EQ(occurrences(html, "<details class=\"dayplot\">"), 2u);
  EXPECT_EQ(occurrences(html, "<svg"), 3u) << "a text that is no SVG is not inlined";
  EXPECT_EQ(html.rfind("</html>\n"), html.size() - 8);
}

// Each day is drawn on its own thread, so the envelope's days are joined afterwards; a gap
// at midnight shorter than a column must still be marked, and continuous days must not.
TEST(ZarnsdPictures, TheEnvelopeMarksAGapAtMidnightBetweenDays) {
  constexpr std::int32_t kMidnight = 1767312000;  // 2026-01-02T00:00:00Z
  struct Case {
    const char* label;
    std::int32_t secondsAfterMidnight;
    bool gap;
  };
  for (const Case& c : {Case{"continuous", 0, false}, Case{"ten seconds missing", 10, true}}) {
    SCOPED_TRACE(c.label);
    fx::TempDir dir;
    fx::SdFields fields;
    fields.sampleRate = 1;
    fields.startTime = kMidnight - 2 * 3600;
    fx::writeBytes(dir / "a.sd", fx::makeFile(fields, fx::makeRecords(2 * 3600, 1)));
    fields.startTime = kMidnight + c.secondsAfterMidnight;
    fx::writeBytes(dir / "b.sd", fx::makeFile(fields, fx::makeRecords(3600, 2)));
    const ChannelDayFeed feed = cardFeed({(dir / "a.sd").string(), (dir / "b.sd").string()}, {});
    ASSERT_EQ(feed.groups.size(), 2u);
    PictureWork work;
    work.envelopes = true;
    work.envelopeSpan = feedDays(feed, 48);  // an hour a column
    work.threads = 2;
    const std::vector<ChannelEnvelope> envelopes =
        drawPictures(feed, work, [](const FeedGroup&, std::size_t, const q::DayPlot&) {});
    ASSERT_EQ(envelopes.size(), 5u);
    for (const ChannelEnvelope& channel : envelopes) {
      const q::Envelope& envelope = channel.envelope;
      EXPECT_EQ(envelope.gap[24], c.gap) << channel.label;  // 00:00 to 01:00 of the second day
      EXPECT_FALSE(envelope.gap[23]) << channel.label;
      EXPECT_FALSE(envelope.gap[25]) << channel.label;
      EXPECT_EQ(envelope.cells[22].samples + envelope.cells[23].samples, 7200);
      EXPECT_EQ(envelope.cells[24].samples, 3600 - c.secondsAfterMidnight);
    }
  }
}

// The pictures' and the page's outputs harm nothing: a recording named as the page is refused
// and kept, an existing plot is replaced only with --force, a file named as the folder of
// plots is refused, and a card with a refused file still gets its page, with status 1.
TEST(ZarnsdPictures, OutputsHarmNothingAtTheirDestination) {
  fx::TempDir dir;
  fx::SdFields fields;
  fields.sampleRate = 1;
  fields.startTime = 1767225600;
  const auto bytes = fx::makeFile(fields, fx::makeRecords(600, 3));
  std::filesystem::create_directory(dir / "card");
  fx::writeBytes(dir / "card" / "a.sd", bytes);
  const std::string card = (dir / "card").string();
  const std::string recording = (dir / "card" / "a.sd").string();

  RunResult run = runZarnsd({"report", card, "-o", recording, "--force"}, dir.path());
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(readFile(recording), std::string(bytes.begin(), bytes.end()));

  const std::string plots = (dir / "plots").string();
  ASSERT_EQ(runZarnsd({"dayplot", card, "-o", plots}, dir.path()).exitCode, 0);
  const std::vector<std::string> names{"I201-C1-2026-01-01.svg", "I201-C2-2026-01-01.svg",
                                       "I201-C3-2026-01-01.svg", "I201-C4-2026-01-01.svg",
                                       "I201-C5-2026-01-01.svg"};
  EXPECT_EQ(entriesOf(plots), names);
  run = runZarnsd({"dayplot", card, "-o", plots}, dir.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("I201-C1-2026-01-01.svg"), std::string::npos) << run.err;
  EXPECT_EQ(runZarnsd({"dayplot", card, "-o", plots, "--force"}, dir.path()).exitCode, 0);
  run = runZarnsd({"dayplot", card, "-o", recording}, dir.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(readFile(recording), std::string(bytes.begin(), bytes.end()));

  fields.channelCount = 4;  // refused by the plug-in
  fx::writeBytes(dir / "card" / "b.sd", fx::makeFile(fields, fx::makeRecords(10, 1)));
  const std::string page = (dir / "page.html").string();
  run = runZarnsd({"report", card, "-o", page}, dir.path());
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(readFile(page).find("refused"), std::string::npos);
}

// A recording stamped years off by a reset clock is set apart, as scan sets it: the envelope's
// axis spans the card's other recordings, not the years between.
TEST(ZarnsdPictures, AClockResetDoesNotStretchTheEnvelope) {
  fx::TempDir dir;
  std::filesystem::create_directory(dir / "card");
  fx::SdFields fields;
  fields.sampleRate = 1;
  for (int hour = 0; hour < 12; ++hour) {
    fields.startTime = 1767225600 + hour * 3600;  // 2026-01-01
    const std::string name = "F000" + std::string(hour < 10 ? "0" : "") + std::to_string(hour);
    fx::writeBytes(dir / "card" / (name + ".sd"), fx::makeFile(fields, fx::makeRecords(3600, 1)));
  }
  fields.startTime = 1577836800;  // 2020-01-01, among them by name
  fx::writeBytes(dir / "card" / "F0005a.sd", fx::makeFile(fields, fx::makeRecords(600, 2)));
  const std::string svg = (dir / "e.svg").string();
  const RunResult run = runZarnsd({"envelope", (dir / "card").string(), "-o", svg}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string picture = readFile(svg);
  EXPECT_NE(picture.find(">2026-01-01 00:00<"), std::string::npos);
  EXPECT_NE(picture.find(">2026-01-01 12:00<"), std::string::npos);
  EXPECT_EQ(picture.find("2020-"), std::string::npos);
}

}  // namespace
}  // namespace zarn::sdtool::testing
