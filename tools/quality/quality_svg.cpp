/*
 * Builds the day plot and the envelope picture by appending SVG elements to one string. Both
 * public functions take the same path: the picture's size comes from the margins and the data,
 * header opens the document, each line or row adds its own elements, and the closing tag comes
 * last. SVG paints in document order, so what is appended later lies on top. Columns are one pixel
 * apart and y grows downwards, so the mappings handed to trace subtract from a base row to put
 * greater values higher.
 */
#include "quality_svg.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>

namespace zarn::quality {
namespace {

// Pixels. Offsets further down depend on these: the title's baseline at 18 fits the title height,
// and the axis height holds ticks 5 long with text at 17.
constexpr int kLeftMargin = 56;
constexpr int kRightMargin = 12;
constexpr int kTitleHeight = 28;
constexpr int kBottomMargin = 12;
constexpr int kAxisHeight = 24;
constexpr int kClipMarkHeight = 3;
constexpr int kGapMarkHeight = 4;

// to_chars ignores the locale, so the decimal mark stays the point that SVG needs. It writes no
// terminator, so the string ends at the pointer it returns.
std::string number(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  return std::string(text, result.ptr);
}

// Leaves the svg element open; the caller must append the closing tag.
std::string header(int width, int height, const std::string& title) {
  const std::string w = std::to_string(width);
  const std::string h = std::to_string(height);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
         "\" viewBox=\"0 0 " + w + " " + h +
         "\" font-family=\"sans-serif\" font-size=\"12\">\n"
         "<rect x=\"0\" y=\"0\" width=\"" +
         w + "\" height=\"" + h + "\" fill=\"white\"/>\n<text x=\"" + std::to_string(kLeftMargin) +
         "\" y=\"18\" font-size=\"14\">" + svgEscaped(title) + "</text>\n";
}

// A one-pixel stroke is centred on its path, so the half-pixel shift and the size less one keep it
// on whole pixels inside the box: x 56 and width 100 paint columns 56 to 155.
std::string frame(int x, int y, int width, int height) {
  return "<rect x=\"" + number(x + 0.5) + "\" y=\"" + number(y + 0.5) + "\" width=\"" +
         std::to_string(width - 1) + "\" height=\"" + std::to_string(height - 1) +
         "\" fill=\"none\" stroke=\"#ccc\"/>\n";
}

// Rectangles over each stretch of consecutive columns for which `marked` holds.
std::string columnMarks(int columns, int x0, int y, int height, const char* colour,
                        const std::function<bool(int)>& marked) {
  std::string out;
  for (int column = 0; column < columns;) {
    if (!marked(column)) {
      ++column;
      continue;
    }
    // Neighbouring columns share one rectangle: with 3, 4 and 5 marked it starts at x0 + 3 and is
    // 3 wide. `marked` is asked more than once about some columns, so its answer must not change.
    const int first = column;
    while (column < columns && marked(column)) {
      ++column;
    }
    out += "<rect x=\"" + std::to_string(x0 + first) + "\" y=\"" + std::to_string(y) +
           "\" width=\"" + std::to_string(column - first) + "\" height=\"" +
           std::to_string(height) + "\" fill=\"" + colour + "\"/>\n";
  }
  return out;
}

// One vertical stroke per drawable column, between the pixel rows `top` and `bottom` of a
// band; `yOf` maps a value to a row, clamped into the band here. Columns with clipped
// samples are drawn red.
std::string trace(std::span<const PlotColumn> columns, int x0, double top, double bottom,
                  const std::function<double(double)>& yOf) {
  // Collecting the strokes by colour needs at most two path elements, however many columns there
  // are.
  std::string plain;
  std::string clipped;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const PlotColumn& column = columns[c];
    if (!column.drawable()) {
      continue;
    }
    // Half a pixel is added at both ends so that a constant column still shows: a value at row 50
    // gives 49.5 to 50.5. `high` stops at bottom - 1, which keeps the bounds of the next clamp in
    // order and the stroke at least one pixel long.
    const double high = std::clamp(yOf(column.greatest) - 0.5, top, bottom - 1);
    const double low = std::clamp(yOf(column.least) + 0.5, high + 1, bottom);
    (column.clipped > 0 ? clipped : plain) +=
        "M" + number(x0 + static_cast<double>(c) + 0.5) + " " + number(high) + "V" + number(low);
  }
  std::string out;
  if (!plain.empty()) {
    out += "<path d=\"" + plain + "\" stroke=\"#123\" stroke-width=\"1\"/>\n";
  }
  if (!clipped.empty()) {
    out += "<path d=\"" + clipped + "\" stroke=\"#d00\" stroke-width=\"1\"/>\n";
  }
  return out;
}

struct CivilTime {
  std::int64_t year;
  int month, day, hour, minute;
};

// Days since 1970-01-01 to the proleptic Gregorian date, by 400-year eras.
CivilTime civilTimeOf(Nanoseconds time) {
  const std::int64_t days = dayOf(time);
  // dayOf rounds down, so this is never negative: 1 ns before 1970 is day -1 at 23:59.
  const Nanoseconds ofDay = time - days * kDayLength;
  // Counts from 0000-03-01 instead. With years starting in March the leap day comes last and does
  // not shift the months before it.
  const std::int64_t shifted = days + 719468;
  // Division truncates towards zero, so negative values are lowered first: -1 gives era -1, not 0.
  const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const std::int64_t dayOfEra = shifted - era * 146097;
  // Takes the leap days out before dividing by 365, giving 0 to 399. For 1970-01-01, dayOfEra is
  // 135080 and yearOfEra 369.
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Month 0 is March; five months from there have 153 days. Day 306 gives month index 10, which is
  // January, day 1.
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  // January and February end a March-based year, so they belong to the next calendar year: 369 +
  // 1600 + 1 = 1970.
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day, static_cast<int>(ofDay / kHourLength),
          static_cast<int>(ofDay % kHourLength / (60 * kNanosecondsPerSecond))};
}

std::string hourMinuteText(Nanoseconds sinceMidnight) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(sinceMidnight / kHourLength),
                static_cast<int>(sinceMidnight % kHourLength / (60 * kNanosecondsPerSecond)));
  return text;
}

// `y` is the text's baseline and `anchor` says which end of the text sits at `x`. The text is
// escaped here, so callers pass it raw.
std::string label(double x, double y, const std::string& text, const char* anchor) {
  return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor + "\">" +
         svgEscaped(text) + "</text>\n";
}

}  // namespace

std::string svgEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // Plain char may be signed; without the cast the bytes of UTF-8 sequences, 0x80 and up,
        // would be negative and dropped.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
          out += c;
        }
    }
  }
  return out;
}

std::string utcMinuteText(Nanoseconds time) {
  const CivilTime t = civilTimeOf(time);
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d", static_cast<long long>(t.year),
                t.month, t.day, t.hour, t.minute);
  return text;
}

std::string dayPlotSvg(const DayPlot& plot, const std::string& title) {
  const int width = kLeftMargin + plot.columns + kRightMargin;
  const int height = kTitleHeight + plot.lines * kDayPlotLineHeight + kBottomMargin;
  std::string out = header(width, height, title);
  out += frame(kLeftMargin, kTitleHeight, plot.columns, plot.lines * kDayPlotLineHeight);
  const DayPlotScale scale = dayPlotScale(plot);
  // 13 pixels: a value one amplitude above the line's centre is drawn 13 rows above the middle.
  // All lines share the amplitude, so their heights can be compared.
  const double halfBand = kDayPlotLineHeight / 2.0 - 1;
  for (std::int32_t line = 0; line < plot.lines; ++line) {
    const int top = kTitleHeight + line * kDayPlotLineHeight;
    const double middle = top + kDayPlotLineHeight / 2.0;
    out += label(kLeftMargin - 6, middle + 4, hourMinuteText(line * plot.lineSpan), "end");
    // Cells lie line after line, plot.columns to each.
    const auto columns = std::span<const PlotColumn>{plot.cells}.subspan(
        static_cast<std::size_t>(line) * plot.columns, plot.columns);
    // A line without a centre has no trace but keeps its label.
    if (const std::optional<double> centre = scale.centres[line]) {
      out += trace(columns, kLeftMargin, top + 1, top + kDayPlotLineHeight - 1,
                   [&](double v) { return middle - (v - *centre) / scale.amplitude * halfBand; });
    }
    out += columnMarks(plot.columns, kLeftMargin, top + 1, kClipMarkHeight, "#d00",
                       [&](int c) { return columns[c].clipped > 0; });
  }
  return out + "</svg>\n";
}

std::string envelopeSvg(std::span<const EnvelopeRow> rows, const std::string& title) {
  // A row without an envelope is drawn empty.
  const Envelope none = startEnvelope({0, 1, 1});
  // Returns a reference, so `none` must be a variable that outlives its use below.
  const auto envelopeOf = [&](const EnvelopeRow& row) -> const Envelope& {
    return row.envelope ? *row.envelope : none;
  };
  const std::int32_t columns = rows.empty() ? 1 : envelopeOf(rows.front()).columns;
  const int width = kLeftMargin + columns + kRightMargin;
  const int rowsHeight = static_cast<int>(rows.size()) * kEnvelopeRowHeight;
  const int height = kTitleHeight + rowsHeight + kAxisHeight + kBottomMargin;
  std::string out = header(width, height, title);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Envelope& envelope = envelopeOf(rows[r]);
    const int top = kTitleHeight + static_cast<int>(r) * kEnvelopeRowHeight;
    // The first row sets the width; a wider envelope is cut off and a narrower one leaves the
    // right side blank.
    const int shown = std::min(columns, envelope.columns);
    const auto cells = std::span<const PlotColumn>{envelope.cells}.first(shown);
    out += frame(kLeftMargin, top, columns, kEnvelopeRowHeight);
    out += label(kLeftMargin + 4, top + 16, rows[r].label, "start");
    double least = 0;
    double greatest = 0;
    // Needed because 0 is no valid starting extreme: values near 5000 would otherwise be scaled
    // from 0.
    bool any = false;
    for (const PlotColumn& column : cells) {
      if (column.drawable()) {
        least = any ? std::min<double>(least, column.least) : column.least;
        greatest = any ? std::max<double>(greatest, column.greatest) : column.greatest;
        any = true;
      }
    }
    // 88 pixels, from top + 6 for the greatest value to top + 94 for the least, clear of both
    // marks. A flat row is drawn halfway up.
    const double inner = kEnvelopeRowHeight - 2.0 * (kGapMarkHeight + 2);
    const double bottom = top + kEnvelopeRowHeight - kGapMarkHeight - 2;
    const double range = greatest > least ? greatest - least : 1;
    out += trace(cells, kLeftMargin, top + kClipMarkHeight + 2, bottom, [&](double v) {
      return greatest > least ? bottom - (v - least) / range * inner : bottom - inner / 2;
    });
    out += columnMarks(shown, kLeftMargin, top + kEnvelopeRowHeight - kGapMarkHeight - 1,
                       kGapMarkHeight, "#aaa",
                       [&](int c) { return cells[c].empty() || envelope.gap[c]; });
    out += columnMarks(shown, kLeftMargin, top + 1, kClipMarkHeight, "#d00",
                       [&](int c) { return cells[c].clipped > 0; });
  }
  if (!rows.empty()) {
    const Envelope& axis = envelopeOf(rows.front());
    const int axisTop = kTitleHeight + rowsHeight;
    if (axis.span <= 62 * kDayLength) {
      // Starts at the first midnight after `from`, so a midnight at either end gets no tick.
      for (std::int64_t day = dayOf(axis.from) + 1; dayStart(day) < axis.from + axis.span; ++day) {
        const int x = kLeftMargin + columnOf(axis.from, axis.span, axis.columns, dayStart(day));
        out += "<path d=\"M" + number(x + 0.5) + " " + std::to_string(axisTop) + "V" +
               std::to_string(axisTop + 5) + "\" stroke=\"#555\"/>\n";
      }
    }
    out += label(kLeftMargin, axisTop + 17, utcMinuteText(axis.from), "start");
    out += label(kLeftMargin + columns, axisTop + 17, utcMinuteText(axis.from + axis.span), "end");
  }
  return out + "</svg>\n";
}

}  // namespace zarn::quality
