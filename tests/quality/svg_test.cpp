// The SVG pictures of the planted day: every stroke and mark inside the picture, the gap
// without a stroke, the event drawn across its whole band on its hour line, the clipped
// samples marked in their column, texts escaped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "quality_fixture.h"
#include "quality_svg.h"

namespace zarn::quality::testing {
namespace {

// Checks the pictures by reading them back: small scanners pull vertical strokes, filled boxes and
// texts out of the SVG source, and the tests turn their coordinates back into hours and columns.
// One generated day feeds both the day plot and the envelope, so the same gap, event and clipped
// samples must land at positions worked out from each picture's time scale. Each picture also goes
// through a shared bounds check. The scanners rely on the exact attribute order and number format,
// so a change in how the SVG is written can leave them finding nothing.
constexpr std::int64_t kDay = 20'000;
constexpr Nanoseconds kMidnight = kDay * kDayLength;
constexpr double kLeft = 56;  // the pictures' left margin
constexpr double kTop = 28;   // below the title

// SVG's y grows downwards, so top is the smaller number; expectInside holds strokes to that.
struct Stroke {
  double x, top, bottom;
};
struct Box {
  double x, y, width, height;
};

// The path data of every <path> drawn in `stroke` (any stroke when empty). Scanned by hand:
// a picture's path data runs to hundreds of kilobytes.
std::vector<std::string> pathData(const std::string& svg, const std::string& stroke = "") {
  std::vector<std::string> paths;
  const std::string open = "<path d=\"";
  for (std::size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at)) {
    const std::size_t from = at + open.size();
    const std::size_t to = svg.find('"', from);
    const std::size_t close = svg.find("/>", to);
    // Holds only what follows the path data up to the element's end, so a stroke attribute written
    // before d would not be matched.
    const std::string attributes = svg.substr(to, close - to);
    if (stroke.empty() || attributes.find("stroke=\"" + stroke + "\"") != std::string::npos) {
      paths.push_back(svg.substr(from, to - from));
    }
    at = close;
  }
  return paths;
}

// Every "Mx yVy2" stroke of the picture.
std::vector<Stroke> strokesOf(const std::string& svg) {
  std::vector<Stroke> strokes;
  for (const std::string& d : pathData(svg)) {
    for (std::size_t at = d.find('M'); at != std::string::npos; at = d.find('M', at + 1)) {
      Stroke s{};
      // All three numbers must be read: a subpath that goes on with anything but V, such as a
      // horizontal line, gives fewer and is passed over.
      if (std::sscanf(d.c_str() + at, "M%lf %lfV%lf", &s.x, &s.top, &s.bottom) == 3) {
        strokes.push_back(s);
      }
    }
  }
  return strokes;
}

// The boxes whose fill is exactly `fill`, in document order. Attributes in another order, or one
// put between them, make a rect invisible here.
std::vector<Box> boxesOf(const std::string& svg, const std::string& fill) {
  std::vector<Box> boxes;
  const std::regex rect(
      "<rect x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" width=\"([-0-9.]+)\" height=\"([-0-9.]+)\" "
      "fill=\"([^\"]*)\"");
  for (std::sregex_iterator r(svg.begin(), svg.end(), rect), end; r != end; ++r) {
    if ((*r)[5] == fill) {
      boxes.push_back(
          {std::stod((*r)[1]), std::stod((*r)[2]), std::stod((*r)[3]), std::stod((*r)[4])});
    }
  }
  return boxes;
}

// Takes the first width and height pair in the text, which has to be the root element's, and
// accepts whole numbers only.
std::pair<double, double> sizeOf(const std::string& svg) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(svg, m, std::regex("width=\"([0-9]+)\" height=\"([0-9]+)\"")));
  return {std::stod(m[1]), std::stod(m[2])};
}

// Works on any picture, even one without strokes or boxes, since the loops then have nothing to
// check. Only the three fills listed are looked at.
void expectInside(const std::string& svg) {
  const auto [width, height] = sizeOf(svg);
  for (const Stroke& s : strokesOf(svg)) {
    EXPECT_TRUE(s.x >= 0 && s.x <= width && s.top >= 0 && s.bottom <= height && s.top <= s.bottom)
        << s.x << " " << s.top << " " << s.bottom;
  }
  for (const char* fill : {"#d00", "#aaa", "white"}) {
    for (const Box& b : boxesOf(svg, fill)) {
      EXPECT_TRUE(b.x >= 0 && b.y >= 0 && b.x + b.width <= width && b.y + b.height <= height)
          << fill << " " << b.x << " " << b.y;
    }
  }
  // Only a text's anchor point is checked; how far its letters reach is not measured.
  const std::regex text("<text x=\"([-0-9.]+)\" y=\"([-0-9.]+)\"");
  for (std::sregex_iterator t(svg.begin(), svg.end(), text), end; t != end; ++t) {
    EXPECT_TRUE(std::stod((*t)[1]) >= 0 && std::stod((*t)[1]) <= width);
    EXPECT_TRUE(std::stod((*t)[2]) > 0 && std::stod((*t)[2]) <= height);
  }
  EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

// 10 Hz noise in hourly runs, 05:00 to 05:30 missing, a 60 s event at 13:25 clipping from
// 13:25:30 for 2 s.
std::vector<Trace> plantedDay() {
  std::vector<Trace> runs;
  // 36000 samples at 10 Hz fill 3600 s, so neighbouring hours join without a break. The seed
  // differs by hour, which keeps the noise repeatable but not the same on each line.
  for (std::int64_t hour = 0; hour < 24; ++hour) {
    std::vector<std::int32_t> counts = noise(36000, 500, 300 + hour);
    Nanoseconds start = kMidnight + hours(hour);
    // The 18000 samples dropped from the front and the start moved by 1800 s belong together: with
    // only one of them the gap would not be 05:00 to 05:30.
    if (hour == 5) {
      counts.erase(counts.begin(), counts.begin() + 18000);
      start += seconds(1800);
    }
    // Sample 15000 is 1500 s into the hour, 13:25:00, and 600 samples last 60 s. The alternating
    // sign puts both extremes into each plot column the event touches.
    if (hour == 13) {
      for (std::size_t i = 15000; i < 15600; ++i) {
        counts[i] = (i % 2 ? -1 : 1) * 3'000'000;
      }
      // Has to follow the loop, which would overwrite it. Samples 15300 to 15319 start at 1530 s
      // and last 2 s.
      std::fill(counts.begin() + 15300, counts.begin() + 15320, kHighestCount);
    }
    runs.push_back(makeTrace(start, 10.0, std::move(counts), 2.0f));
  }
  return runs;
}

TEST(QualitySvg, TheDayPlotShowsTheEventOnItsLineAndLeavesTheGapBlank) {
  DayPlot plot = startDayPlot(kDay, {});
  for (const Trace& trace : plantedDay()) {
    addRun(plot, trace.run());
  }
  const std::string svg = dayPlotSvg(plot, "ZARN <150> & \"EW\"");
  expectInside(svg);
  EXPECT_NE(svg.find("ZARN &lt;150&gt; &amp; &quot;EW&quot;"), std::string::npos);
  EXPECT_EQ(svg.find("<150>"), std::string::npos);
  for (int hour = 0; hour < 24; ++hour) {
    char label[16];
    std::snprintf(label, sizeof label, ">%02d:00</text>", hour);
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  }
  const double band = kDayPlotLineHeight;
  const std::vector<Stroke> strokes = strokesOf(svg);
  std::vector<int> perLine(24);
  for (const Stroke& s : strokes) {
    // Truncation finds the hour line from the stroke's top, and the column from an x in the middle
    // of its pixel: 566.5 - 56 gives 510.
    const int line = static_cast<int>((s.top - kTop) / band);
    const int column = static_cast<int>(s.x - kLeft);
    ASSERT_TRUE(line >= 0 && line < 24 && column >= 0 && column < 1200) << s.x << " " << s.top;
    EXPECT_TRUE(s.top >= kTop + line * band && s.bottom <= kTop + (line + 1) * band);
    ++perLine[line];
    EXPECT_FALSE(line == 5 && column < 600) << "a stroke in the gap at column " << column;
    // Only the event reaches across its whole band.
    const bool full = s.bottom - s.top >= band - 2;
    // Checked both ways: event columns must fill the band to within 2 pixels, and plain noise must
    // not, however small its range is.
    EXPECT_EQ(full, line == 13 && column >= 500 && column < 520) << line << " " << column;
  }
  for (int line = 0; line < 24; ++line) {
    EXPECT_EQ(perLine[line], line == 5 ? 600 : 1200) << line;
  }
  const std::vector<Box> clips = boxesOf(svg, "#d00");
  ASSERT_EQ(clips.size(), 1u);
  // Clipping starts at 1530 s, column 510, and its 2 s end inside that column's 3 s, hence a
  // single mark one pixel wide.
  EXPECT_EQ(clips[0].x, kLeft + 510);
  EXPECT_EQ(clips[0].width, 1);
  EXPECT_EQ(static_cast<int>((clips[0].y - kTop) / band), 13);
  // The clipped column's own stroke is red, and no other.
  const std::vector<std::string> red = pathData(svg, "#d00");
  ASSERT_EQ(red.size(), 1u);
  EXPECT_EQ(red[0].rfind("M" + std::to_string(static_cast<int>(kLeft) + 510) + ".5 ", 0), 0u);
  EXPECT_EQ(std::count(red[0].begin(), red[0].end(), 'M'), 1);
}

// With 96 columns of 15 minutes, 05:00 is column 20 and the half-hour gap is two columns wide.
// Clipping at 13:25:30, minute 805.5, falls in column 53.
TEST(QualitySvg, TheEnvelopeMarksItsGapsAndClippingInsideThePicture) {
  Envelope planted = startEnvelope({kMidnight, kMidnight + kDayLength, 96});  // 15 min each
  for (const Trace& trace : plantedDay()) {
    addRun(planted, trace.run());
  }
  const Envelope empty = startEnvelope({kMidnight, kMidnight + kDayLength, 96});
  // The rows point at the envelopes, so both must outlive the call that draws them.
  const EnvelopeRow rows[] = {{"EW <1>", &planted}, {"Z", &empty}};
  const std::string svg = envelopeSvg(rows, "card 150");
  expectInside(svg);
  EXPECT_NE(svg.find(">EW &lt;1&gt;</text>"), std::string::npos);
  EXPECT_NE(svg.find(">2024-10-04 00:00</text>"), std::string::npos);
  EXPECT_NE(svg.find(">2024-10-05 00:00</text>"), std::string::npos);
  const std::vector<Box> gaps = boxesOf(svg, "#aaa");
  ASSERT_EQ(gaps.size(), 2u);  // the planted gap, the empty row
  EXPECT_EQ(gaps[0].x, kLeft + 20);
  EXPECT_EQ(gaps[0].width, 2);
  EXPECT_EQ(gaps[1].x, kLeft);
  EXPECT_EQ(gaps[1].width, 96);
  const std::vector<Box> clips = boxesOf(svg, "#d00");
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].x, kLeft + 53);
  // The second row starts one row height below the top margin, so any stroke reaching that far
  // would belong to the envelope without data.
  for (const Stroke& s : strokesOf(svg)) {
    EXPECT_LT(s.bottom, kTop + kEnvelopeRowHeight) << "a stroke in the empty row";
  }
}

TEST(QualitySvg, ARowWithoutAnEnvelopeAndABackwardSpanAreDrawnEmpty) {
  // The end lies before the start; the span must come out as 1, not negative or zero.
  const Envelope backward = startEnvelope({kMidnight, kMidnight - kDayLength, 50});
  EXPECT_EQ(backward.span, 1);
  const EnvelopeRow rows[] = {{"none", nullptr}, {"backward", &backward}};
  const std::string svg = envelopeSvg(rows, "edges");
  expectInside(svg);
  EXPECT_TRUE(strokesOf(svg).empty());
  expectInside(envelopeSvg({}, "no rows"));
}

TEST(QualitySvg, UtcTimesOfTheAxis) {
  // Seconds are dropped, not rounded: 13:25:59 stays 13:25. Times before 1970 must round down as
  // well, so -1 ns belongs to 23:59 of the day before, where division towards zero would give
  // 00:00. The other days test a leap day in 2000 and the start of 1900.
  const struct {
    Nanoseconds time;
    const char* text;
  } cases[] = {
      {0, "1970-01-01 00:00"},
      {kMidnight + hours(13) + seconds(25 * 60 + 59), "2024-10-04 13:25"},
      {11'016 * kDayLength, "2000-02-29 00:00"},
      {-1, "1969-12-31 23:59"},
      {-25'567 * kDayLength, "1900-01-01 00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utcMinuteText(c.time), c.text) << c.time;
  }
}

}  // namespace
}  // namespace zarn::quality::testing
