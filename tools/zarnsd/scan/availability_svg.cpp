/*
 * Draws the recordings of each instrument as bars over one shared UTC axis, one row an instrument,
 * with gaps, overlaps and odd recordings marked. The axis range is found first, then the legend is
 * placed, since a legend that wraps pushes the rows down and makes the picture higher; only then
 * is anything written. The continuity events decide how a recording is drawn, and they reach it
 * through its index in the inventory. SVG paints in document order, so what is written later lies
 * on top.
 */
#include "zarnsd/scan/availability_svg.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/display_text.h"
#include "common/time.h"
#include "zarnsd/text/svg_text.h"
#include "zarnsd/text/utc_axis.h"

namespace zarn::sdtool {
namespace {

// Room for the row's label, which starts at x = 8, and for the marks left of the axis.
constexpr int kLeftMargin = 110;
constexpr int kRightMargin = 24;
constexpr int kTopMargin = 40;
constexpr int kAxisHeight = 44;
// Left free above and below a bar: a row 30 high has a bar of 30 - 2 * 7 = 16.
constexpr int kBarInset = 7;
constexpr double kLegendLineHeight = 16;

// Used in turn, so that two recordings that follow without a gap can still be told apart.
constexpr std::array<const char*, 2> kBarColours{"#3b73b0", "#6a9fd4"};
// Recordings inside another or duplicating one: a narrower bar in the lower part of the row.
constexpr const char* kInsideColour = "#1d3d63";
constexpr const char* kGapColour = "#d62728";
constexpr const char* kOverlapColour = "#ff9f1c";
// Recordings whose time lies apart from their instrument's: a mark beside the axis, before
// or after it, never a bar that would stretch the axis over years.
constexpr const char* kSuspectColour = "#8e44ad";
// Together with its distance of 2 from the axis a mark takes 8 pixels, which must fit into either
// side margin.
constexpr double kSuspectMarkWidth = 6;

using Axis = UtcAxis;

// x and width of [from, to), at least `least` pixels wide around its middle when shorter.
std::pair<double, double> extent(const Axis& axis, Nanoseconds from, Nanoseconds to, double least) {
  // The widening goes half to each side, so the middle stays true: from 200.0 to 200.2 with at
  // least 1 pixel becomes x = 199.6, width 1. Without it a short span on a long axis would be too
  // thin to see.
  double x0 = axis.x(from);
  double width = axis.x(to) - x0;
  if (width < least) {
    x0 -= (least - width) / 2;
    width = least;
  }
  return {x0, width};
}

// The <title> child is what viewers show as a tooltip. It is escaped here, since it carries file
// names; the class and the colour go in unescaped and are literals.
void rect(std::ostream& out, const char* cssClass, std::pair<double, double> xw, double y,
          double height, const char* fill, const std::string& title) {
  out << "<rect class=\"" << cssClass << "\" x=\"" << svgNumber(xw.first, 2) << "\" y=\""
      << svgNumber(y, 2) << "\" width=\"" << svgNumber(xw.second, 2) << "\" height=\""
      << svgNumber(height, 2) << "\" fill=\"" << fill << "\"><title>" << svgEscaped(title)
      << "</title></rect>\n";
}

// `y` is the height of the line itself; ticks and labels hang below it. `pictureWidth` is needed
// only for placing the ticks.
void writeAxis(std::ostream& out, const Axis& axis, double y, double pictureWidth) {
  out << "<line x1=\"" << svgNumber(axis.left, 2) << "\" y1=\"" << svgNumber(y, 2) << "\" x2=\""
      << svgNumber(axis.right, 2) << "\" y2=\"" << svgNumber(y, 2) << "\" stroke=\"#333\"/>\n";
  for (const UtcTick& tick : utcAxisTicks(axis, pictureWidth)) {
    const std::string x = svgNumber(tick.x, 2);
    out << "<g class=\"tick\"><line x1=\"" << x << "\" y1=\"" << svgNumber(y, 2) << "\" x2=\"" << x
        << "\" y2=\"" << svgNumber(y + 5, 2) << "\" stroke=\"#333\"/><text x=\"" << x << "\" y=\""
        << svgNumber(y + 19, 2) << "\" text-anchor=\"" << tick.anchor << "\">" << tick.label
        << "</text></g>\n";
  }
  out << "<text x=\"" << svgNumber(axis.right, 2) << "\" y=\"" << svgNumber(y + 36, 2)
      << "\" text-anchor=\"end\">UTC</text>\n";
}

void writeRow(std::ostream& out, const CardInventory& inventory,
              const InstrumentContinuity& instrument, const Axis& axis, double top, double height) {
  out << "<g class=\"row\">\n<text class=\"instrument\" x=\"8\" y=\""
      << svgNumber(top + height / 2 + 4, 2) << "\">instrument " << instrument.instrument
      << "</text>\n";
  const double barY = top + kBarInset;
  const double barHeight = height - 2 * kBarInset;
  // Both lists hold indices into inventory.recordings, taken from the event's `after`, and are
  // compared below with the instrument's own indices.
  std::vector<std::size_t> inside;
  std::vector<std::size_t> apart;
  for (const ContinuityEvent& event : instrument.events) {
    if (event.kind == EventKind::contained || event.kind == EventKind::duplicate) {
      inside.push_back(event.after);
    } else if (event.kind == EventKind::suspectTime) {
      apart.push_back(event.after);
    }
  }
  // Counts only the full bars. Marks and narrow bars do not use up a colour, so neighbouring full
  // bars always differ.
  std::size_t drawn = 0;
  for (std::size_t index : instrument.recordings) {
    const CardRecording& recording = inventory.recordings[index];
    // A recording without an end has no span to draw. Past this test the start is read unchecked,
    // so a recording with an end must also have a start.
    if (!recording.end) {
      continue;
    }
    // Tested before `inside`: a recording in both lists becomes a mark beside the axis and gets no
    // bar.
    if (std::find(apart.begin(), apart.end(), index) != apart.end()) {
      // Earlier than the axis puts the mark on the left, at 110 - 6 - 2 = 102; otherwise it goes 2
      // pixels right of the axis. The true time is told by the tooltip alone.
      const bool before = *recording.start < axis.first;
      rect(out, "suspect",
           {before ? axis.left - kSuspectMarkWidth - 2 : axis.right + 2, kSuspectMarkWidth}, barY,
           barHeight, kSuspectColour,
           fileNameText(recording.facts.path) + ": stamped " + utcTimeText(*recording.start) +
               ", apart from the instrument's other recordings");
      continue;
    }
    const auto xw = extent(axis, *recording.start, *recording.end, 1);
    if (std::find(inside.begin(), inside.end(), index) != inside.end()) {
      // The lower third of the bar: with a bar 18 high it starts 12 down and is 6 high, leaving
      // the recording around it visible above.
      rect(out, "recording inside", xw, barY + barHeight * 2 / 3, barHeight / 3, kInsideColour,
           fileNameText(recording.facts.path));
    } else {
      rect(out, "recording", xw, barY, barHeight, kBarColours[drawn++ % 2],
           fileNameText(recording.facts.path));
    }
  }
  // A second pass, after all bars, so that gaps and overlaps lie on top of them. Both are at least
  // 2 pixels wide and stay visible on an axis of many days. A gap is taller than the bars, while
  // an overlap takes their upper half and so stays clear of the narrow bars below.
  for (const ContinuityEvent& event : instrument.events) {
    if (event.kind == EventKind::gap) {
      rect(out, "gap", extent(axis, event.from, event.to, 2), top + 2, height - 4, kGapColour,
           "gap " + secondsText(event.length()) + " s from " + utcTimeText(event.from));
    } else if (event.kind == EventKind::overlap) {
      rect(out, "overlap", extent(axis, event.from, event.to, 2), barY, barHeight / 2,
           kOverlapColour,
           "overlap " + secondsText(event.length()) + " s from " + utcTimeText(event.from));
    }
  }
  out << "</g>\n";
}

constexpr std::array<std::pair<const char*, const char*>, 5> kLegend{
    {{kBarColours[0], "recording"},
     {kInsideColour, "inside another or duplicate"},
     {kGapColour, "gap"},
     {kOverlapColour, "overlap"},
     {kSuspectColour, "time apart"}}};

// 17 is the swatch of 12 and a space of 5, as writeLegend() draws them; 16 separates the entry
// from the next. The two functions must agree on the 17.
double legendEntryWidth(std::string_view label) {
  return 17 + textWidthBound(label) + 16;
}

// Where each legend entry goes: on the title's line, ending at `right`, when there is room
// beside the title; else on lines of their own below it, as many as the width needs.
std::vector<std::pair<double, double>> legendPlaces(double right, double titleEnd, double y) {
  double total = 0;
  for (const auto& entry : kLegend) {
    total += legendEntryWidth(entry.second);
  }
  std::vector<std::pair<double, double>> places;
  // All or nothing: with right = 976 and a total of 500 the legend starts at 476, provided the
  // title ends by then. Otherwise the whole legend moves below, starting at x = 8.
  const bool besideTitle = right - total >= titleEnd;
  double x = besideTitle ? right - total : 8;
  y += besideTitle ? 0 : kLegendLineHeight;
  for (const auto& entry : kLegend) {
    const double width = legendEntryWidth(entry.second);
    // `x > 8` keeps the first entry of a line where it is even when it is too wide, so no line is
    // left empty.
    if (!besideTitle && x > 8 && x + width > right) {
      x = 8;
      y += kLegendLineHeight;
    }
    places.emplace_back(x, y);
    x += width;
  }
  return places;
}

// Expects one place per entry, in the order of kLegend. `y` is the text's baseline; the swatch
// begins 10 above it and ends 2 below.
void writeLegend(std::ostream& out, const std::vector<std::pair<double, double>>& places) {
  for (std::size_t i = 0; i < kLegend.size(); ++i) {
    const auto [x, y] = places[i];
    out << "<rect x=\"" << svgNumber(x, 2) << "\" y=\"" << svgNumber(y - 10, 2)
        << "\" width=\"12\" "
        << "height=\"12\" fill=\"" << kLegend[i].first << "\"/><text x=\"" << svgNumber(x + 17, 2)
        << "\" y=\"" << svgNumber(y, 2) << "\">" << kLegend[i].second << "</text>\n";
  }
}

}  // namespace

void writeAvailabilitySvg(std::ostream& out, const CardInventory& inventory,
                          const AvailabilityLayout& layout) {
  Axis axis;
  axis.left = kLeftMargin;
  bool any = false;
  for (const InstrumentContinuity& instrument : inventory.instruments) {
    // An instrument without samples does not affect the range, though it still gets a row. The
    // first one that has them sets both ends, as the axis has no usable range before; later ones
    // only widen it.
    if (instrument.firstSample) {
      axis.first = any ? std::min(axis.first, *instrument.firstSample) : *instrument.firstSample;
      axis.last = any ? std::max(axis.last, *instrument.endOfData) : *instrument.endOfData;
      any = true;
    }
  }
  // Keeps the axis at least 10 pixels long in a very narrow picture: a width of 100 would give 76,
  // left of the start at 110, and becomes 120.
  axis.right = std::max<double>(kLeftMargin + 10, layout.width - kRightMargin);
  const std::string title =
      "data availability, " + std::to_string(inventory.recordings.size()) + " files";
  // The title is 14 pixels high: 14/12 of the widest 12-pixel character.
  const auto places = legendPlaces(axis.right, 8 + textWidthBound(title) * 14 / 12 + 16, 18);
  // How far the legend reaches below the title's line: 0 beside the title, 16 for one line of its
  // own, 32 for two. The rows move down by as much.
  const double legendBelow = places.back().second - 18;
  const double rowsTop = kTopMargin + legendBelow;
  // At least one row's height, so that the message for an empty inventory has room.
  const auto rows = static_cast<double>(std::max<std::size_t>(1, inventory.instruments.size()));
  const double height = rowsTop + rows * layout.rowHeight + kAxisHeight;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << layout.width << "\" height=\""
      << svgNumber(height, 2) << "\" viewBox=\"0 0 " << layout.width << ' ' << svgNumber(height, 2)
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"8\" y=\"18\" font-size=\"14\">" << title << "</text>\n";
  writeLegend(out, places);
  // Without a range no time can be placed, so the picture ends here, complete with title, legend
  // and closing tag.
  if (!any) {
    out << "<text x=\"8\" y=\"" << svgNumber(rowsTop + 20, 2)
        << "\">no imported recording with a time span</text>\n</svg>\n";
    return;
  }
  double top = rowsTop;
  // `top` moves down row by row and ends at the lower edge of the last one, where the axis is then
  // drawn.
  for (const InstrumentContinuity& instrument : inventory.instruments) {
    writeRow(out, inventory, instrument, axis, top, layout.rowHeight);
    top += layout.rowHeight;
  }
  writeAxis(out, axis, top + 4, layout.width);
  out << "</svg>\n";
}

}  // namespace zarn::sdtool
