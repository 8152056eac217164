// The SVG picture of an envelope: a title, five bands with a name and a value range each,
// and a shared time axis under them.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "display_text.h"
#include "plot.h"

namespace zarn::sdtool {
namespace {

// Pixels above the first band, which hold the title.
constexpr int kTopMargin = 36;
constexpr int kBandGap = 10;
// Pixels below the axis line; they must hold the tick labels (18 down) and the caption (38 down).
constexpr int kAxisHeight = 46;
constexpr int kWantedTicks = 8;

// The picture's geometry in SVG pixels, with y growing downwards. writeSvg fills it once, and the
// bands and the axis share left and right so that a column stands above its time.
struct Frame {
  double left;
  double right;
  double top;  // of the first band
  double bandHeight;
  double axisY;  // the time axis line
};

// Makes free text fit for XML content and double-quoted attributes. Each input character is looked
// at once, so the & of an inserted entity is not escaped again; an apostrophe passes unchanged.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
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
      default:
        out += c;
    }
  }
  return out;
}

// The format must take exactly one double. The default gives tenths of a pixel; the axis passes %g
// for tick labels, which keeps six significant digits and drops trailing zeros.
std::string number(double value, const char* format = "%.1f") {
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The value range of a channel over all columns; a flat or empty channel gets a band of
// one unit around its value so that it still draws as a line in the middle.
ColumnRange overallRange(const std::vector<ColumnRange>& columns) {
  // Starts as the empty range (infinity down to -infinity), so the first column with samples sets
  // both ends.
  ColumnRange all;
  for (const ColumnRange& column : columns) {
    if (!column.empty()) {
      all.least = std::min(all.least, column.least);
      all.greatest = std::max(all.greatest, column.greatest);
    }
  }
  if (all.empty()) {
    return {-1.0f, 1.0f};
  }
  // A channel flat at 5 gets the range 4 to 6, so yOf puts it at (6 - 5) / 2, half the band's
  // height. The range labels then show 4 and 6.
  if (!(all.greatest > all.least)) {
    return {all.least - 1.0f, all.greatest + 1.0f};
  }
  return all;
}

// The trace as one path: per column from the end nearer the previous point to the other.
std::string tracePath(const std::vector<ColumnRange>& columns, const Frame& frame, double bandTop,
                      ColumnRange range) {
  // Taken in double, because the difference of two finite floats of opposite sign can overflow a
  // float.
  const double span = static_cast<double>(range.greatest) - range.least;
  const auto yOf = [&](float value) {
    // The greatest value lands on the band's top edge and the least on its bottom edge, as y grows
    // downwards.
    return bandTop + (static_cast<double>(range.greatest) - value) / span * frame.bandHeight;
  };
  const double step = columns.empty() ? 0 : (frame.right - frame.left) / columns.size();
  std::string path;
  // No point comes before the first column, so its nearer end is judged from the middle of the
  // band.
  double previousY = bandTop + frame.bandHeight / 2;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // A column without finite samples adds no point, so the line runs straight from the column
    // before the gap to the one after it.
    if (columns[c].empty()) {
      continue;
    }
    // The middle of the column: with left 110 and a step of 1, column 0 stands at 110.5.
    const std::string x = number(frame.left + (c + 0.5) * step);
    double first = yOf(columns[c].greatest);
    double second = yOf(columns[c].least);
    // With the previous point at 58 and a column from 40 to 60, the path goes to 60 first and then
    // up to 40, which keeps the joining line short. On a tie the greatest value comes first.
    if (std::fabs(previousY - second) < std::fabs(previousY - first)) {
      std::swap(first, second);
    }
    // Compared as rounded text, the form in which they are written, so ends less than a tenth
    // apart can merge.
    const std::string firstY = number(first);
    const std::string secondY = number(second);
    path += (path.empty() ? "M" : "L") + x + " " + firstY;
    // A column whose range rounds to one pixel row is a single point.
    if (secondY != firstY) {
      path += "L" + x + " " + secondY;
    }
    previousY = second;
  }
  return path;
}

void writeBand(std::ostream& out, const HeaderReport& report, const Envelope& envelope,
               const Frame& frame, std::size_t channel) {
  // With bands 120 high, the third channel (index 2) starts at 36 + 2 * (120 + 10) = 296.
  const double top = frame.top + channel * (frame.bandHeight + kBandGap);
  const ColumnRange range = overallRange(envelope.channels[channel]);
  out << "<g class=\"channel\" id=\"channel-" << channel + 1 << "\">\n";
  // SVG paints in document order, so the band's background has to come before its trace.
  out << "<rect class=\"band\" x=\"" << frame.left << "\" y=\"" << top << "\" width=\""
      << frame.right - frame.left << "\" height=\"" << frame.bandHeight << "\"/>\n";
  out << "<text class=\"name\" x=\"8\" y=\"" << number(top + frame.bandHeight / 2 + 5) << "\">"
      << channel + 1 << " " << escaped(report.channels[channel].name) << "</text>\n";
  out << "<text class=\"range\" x=\"" << frame.left - 6 << "\" y=\"" << number(top + 11) << "\">"
      << exactText(range.greatest) << "</text>\n";
  out << "<text class=\"range\" x=\"" << frame.left - 6 << "\" y=\""
      << number(top + frame.bandHeight - 3) << "\">" << exactText(range.least) << "</text>\n";
  out << "<path class=\"trace\" d=\"" << tracePath(envelope.channels[channel], frame, top, range)
      << "\"/>\n</g>\n";
}

// 1, 2 or 5 times a power of ten, giving about kWantedTicks ticks over `length`.
double tickStep(double length) {
  // A length of 3600 gives rough 450 and power 100; 100 and 200 are too small, so the step is 500.
  // When even 5 * power falls short, as for rough 800, the step is the next power of ten. The
  // length must be positive and finite for the logarithm.
  const double rough = length / kWantedTicks;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= rough) {
      return factor * power;
    }
  }
  return 10.0 * power;
}

// The axis is in seconds when the sample rate is usable and in record numbers otherwise: 36000
// records at 10 Hz make an axis of 3600 seconds. The caption follows the same choice.
void writeTimeAxis(std::ostream& out, const HeaderReport& report, const Envelope& envelope,
                   const Frame& frame) {
  const std::optional<double> rate = usableSampleRate(report.sampleRate);
  const double length =
      rate ? static_cast<double>(envelope.records) / *rate : static_cast<double>(envelope.records);
  out << "<g class=\"axis\">\n<line x1=\"" << frame.left << "\" y1=\"" << frame.axisY << "\" x2=\""
      << frame.right << "\" y2=\"" << frame.axisY << "\"/>\n";
  // A recording without records has length 0, which tickStep and the division by length cannot
  // take; the axis line and the caption are still written.
  if (length > 0 && std::isfinite(length)) {
    const double step = tickStep(length);
    // Each tick is computed from k, so rounding errors do not add up; the small allowance keeps a
    // last tick that rounds to just above the length.
    for (int k = 0; k * step <= length * (1 + 1e-9); ++k) {
      const double tick = k * step;
      const double x = frame.left + tick / length * (frame.right - frame.left);
      out << "<line x1=\"" << number(x) << "\" y1=\"" << frame.axisY << "\" x2=\"" << number(x)
          << "\" y2=\"" << frame.axisY + 5 << "\"/><text class=\"tick\" x=\"" << number(x)
          << "\" y=\"" << frame.axisY + 18 << "\">" << number(tick, "%g") << "</text>\n";
    }
  }
  const std::string caption =
      rate ? "seconds from " + utcDateTime(report.hostStartTime) + " (start read as Unix seconds)"
           : "records (the sample rate is not a positive number)";
  out << "<text class=\"caption\" x=\"" << number((frame.left + frame.right) / 2) << "\" y=\""
      << frame.axisY + 38 << "\">" << caption << "</text>\n</g>\n";
}

}  // namespace

void writeSvg(std::ostream& out, const HeaderReport& report, const Envelope& envelope,
              const PlotLayout& layout) {
  const int channels = zarn_head::kChannels;
  Frame frame;
  frame.left = kPlotLeftMargin;
  // Keeps the drawing area at least one pixel wide when the margins use up the whole width.
  frame.right = std::max(layout.width - kPlotRightMargin, kPlotLeftMargin + 1);
  frame.top = kTopMargin;
  frame.bandHeight = layout.channelHeight;
  // Each band is followed by a gap, the last one too: five bands of 120 put the axis at 36 + 5 *
  // 130 = 686 and make the picture 686 + 46 = 732 high.
  frame.axisY = kTopMargin + channels * (layout.channelHeight + kBandGap);
  const double height = frame.axisY + kAxisHeight;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << layout.width << "\" height=\""
      << height << "\" viewBox=\"0 0 " << layout.width << " " << height << "\">\n"
      << "<style>text{font:12px sans-serif;fill:#222}.range{text-anchor:end;fill:#666;"
         "font-size:10px}.tick,.caption{text-anchor:middle}.band{fill:#f7f7f7;stroke:#ddd}"
         ".trace{fill:none;stroke:#1f5fa8;stroke-width:1}.axis line{stroke:#444}</style>\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text class=\"title\" x=\"8\" y=\"22\">instrument " << report.hostInstrumentNumber << ", "
      << exactText(report.sampleRate) << " Hz, " << report.recordCount << " records</text>\n";
  for (int channel = 0; channel < channels; ++channel) {
    writeBand(out, report, envelope, frame, static_cast<std::size_t>(channel));
  }
  writeTimeAxis(out, report, envelope, frame);
  out << "</svg>\n";
}

}  // namespace zarn::sdtool
