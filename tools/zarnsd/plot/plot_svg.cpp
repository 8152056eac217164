// The SVG picture of an envelope: a title, five bands with a name and a value range each,
// and a shared time axis under them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/display_text.h"
#include "common/time.h"
#include "zarnsd/plot/plot.h"
#include "zarnsd/text/svg_text.h"
#include "zarnsd/text/utc_axis.h"

namespace zarn::sdtool {
namespace {

constexpr int kTopMargin = 36;
constexpr int kBandGap = 10;
constexpr int kAxisHeight = 46;
constexpr int kWantedTicks = 8;

struct Frame {
  double left;
  double right;
  double top;  // of the first band
  double bandHeight;
  double axisY;  // the time axis line
  double width;  // of the whole picture
};

// The least and greatest finite value of a channel over all columns; empty when it has none.
struct BandRange {
  double least = 0;
  double greatest = 0;
  bool empty = true;
};

BandRange overallRange(const std::vector<ColumnRange>& columns) {
  BandRange all;
  for (const ColumnRange& column : columns) {
    if (!column.empty()) {
      all.least = all.empty ? column.least : std::min<double>(all.least, column.least);
      all.greatest = all.empty ? column.greatest : std::max<double>(all.greatest, column.greatest);
      all.empty = false;
    }
  }
  return all;
}

// The trace as one path: per column from the end nearer the previous point to the other. In
// doubles, so any two float32 values have a finite span; a flat channel (no span) draws in
// the middle of its band, and a trace of one point as a line across its column.
std::string tracePath(const std::vector<ColumnRange>& columns, const Frame& frame, double bandTop,
                      const BandRange& range) {
  const double span = range.greatest - range.least;
  const auto yOf = [&](float value) {
    if (!(span > 0)) {
      return bandTop + frame.bandHeight / 2;
    }
    return bandTop + (range.greatest - value) / span * frame.bandHeight;
  };
  const double step = columns.empty() ? 0 : (frame.right - frame.left) / columns.size();
  std::string path;
  int points = 0;
  std::size_t lastColumn = 0;
  double previousY = bandTop + frame.bandHeight / 2;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].empty()) {
      continue;
    }
    const std::string x = svgNumber(frame.left + (c + 0.5) * step, 1);
    double first = yOf(columns[c].greatest);
    double second = yOf(columns[c].least);
    if (std::fabs(previousY - second) < std::fabs(previousY - first)) {
      std::swap(first, second);
    }
    const std::string firstY = svgNumber(first, 1);
    const std::string secondY = svgNumber(second, 1);
    path += (path.empty() ? "M" : "L") + x + " " + firstY;
    ++points;
    // A column whose range rounds to one pixel row is a single point.
    if (secondY != firstY) {
      path += "L" + x + " " + secondY;
      ++points;
    }
    previousY = second;
    lastColumn = c;
  }
  if (points == 1) {
    const std::string y = svgNumber(previousY, 1);
    path = "M" + svgNumber(frame.left + lastColumn * step, 1) + " " + y + "L" +
           svgNumber(frame.left + (lastColumn + 1) * step, 1) + " " + y;
  }
  return path;
}

void writeBand(std::ostream& out, const HeaderReport& report, const Envelope& envelope,
               const Frame& frame, std::size_t channel) {
  const double top = frame.top + channel * (frame.bandHeight + kBandGap);
  const BandRange range = overallRange(envelope.channels[channel]);
  out << "<g class=\"channel\" id=\"channel-" << channel + 1 << "\">\n";
  out << "<rect class=\"band\" x=\"" << frame.left << "\" y=\"" << top << "\" width=\""
      << frame.right - frame.left << "\" height=\"" << frame.bandHeight << "\"/>\n";
  out << "<text class=\"name\" x=\"8\" y=\"" << svgNumber(top + frame.bandHeight / 2 + 5, 1)
      << "\">" << channel + 1 << " " << svgEscaped(report.channels[channel].name) << "</text>\n";
  out << "<text class=\"range\" x=\"" << frame.left - 6 << "\" y=\"" << svgNumber(top + 11, 1)
      << "\">" << (range.empty ? "" : exactText(static_cast<float>(range.greatest))) << "</text>\n";
  out << "<text class=\"range\" x=\"" << frame.left - 6 << "\" y=\""
      << svgNumber(top + frame.bandHeight - 3, 1) << "\">"
      << (range.empty ? "" : exactText(static_cast<float>(range.least))) << "</text>\n";
  out << "<path class=\"trace\" d=\"" << tracePath(envelope.channels[channel], frame, top, range)
      << "\"/>\n</g>\n";
}

// 1, 2 or 5 times a power of ten, giving about kWantedTicks ticks over `length`.
double tickStep(double length) {
  const double rough = length / kWantedTicks;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= rough) {
      return factor * power;
    }
  }
  return 10.0 * power;
}

struct Tick {
  double offset;  // seconds (or records) from the start
  std::string label;
};

std::vector<Tick> numberTicks(double length) {
  std::vector<Tick> ticks;
  if (!(length > 0) || !std::isfinite(length)) {
    return ticks;
  }
  const double step = tickStep(length);
  for (int k = 0; k * step <= length * (1 + 1e-9); ++k) {
    ticks.push_back({k * step, generalText(k * step)});
  }
  return ticks;
}

void writeTick(std::ostream& out, double x, double axisY, const std::string& label,
               const char* anchor) {
  out << "<line x1=\"" << svgNumber(x, 1) << "\" y1=\"" << axisY << "\" x2=\"" << svgNumber(x, 1)
      << "\" y2=\"" << axisY + 5 << "\"/><text class=\"tick\" x=\"" << svgNumber(x, 1) << "\" y=\""
      << axisY + 18 << "\" text-anchor=\"" << anchor << "\">" << label << "</text>\n";
}

// The longest axis drawn as a clock, so that its end in nanoseconds stays far inside 64 bits
// after a 32-bit start; past it (a rate near zero) the seconds stay.
constexpr double kLongestClockAxis = 4e9;

void writeTimeAxis(std::ostream& out, const HeaderReport& report, const Envelope& envelope,
                   const Frame& frame) {
  const std::optional<double> rate = usableSampleRate(report.sampleRate);
  const double length =
      rate ? static_cast<double>(envelope.records) / *rate : static_cast<double>(envelope.records);
  // A start time of 0 or less is no clock reading: the host receives it as 0.
  const bool clock = rate && report.startTime > 0 && length < kLongestClockAxis;
  out << "<g class=\"axis\">\n<line x1=\"" << frame.left << "\" y1=\"" << frame.axisY << "\" x2=\""
      << frame.right << "\" y2=\"" << frame.axisY << "\"/>\n";
  if (clock) {
    UtcAxis axis;
    axis.first = static_cast<Nanoseconds>(report.startTime) * kNanosecondsPerSecond;
    // Safe: length < kLongestClockAxis seconds.
    axis.last = axis.first + std::llround(length * static_cast<double>(kNanosecondsPerSecond));
    axis.left = frame.left;
    axis.right = frame.right;
    for (const UtcTick& tick : utcAxisTicks(axis, frame.width)) {
      writeTick(out, tick.x, frame.axisY, tick.label, tick.anchor);
    }
  } else {
    for (const Tick& tick : numberTicks(length)) {
      writeTick(out, frame.left + tick.offset / length * (frame.right - frame.left), frame.axisY,
                tick.label, "middle");
    }
  }
  std::string caption;
  if (clock) {
    caption = "UTC from " + utcDateTime(report.startTime) + " (start read as Unix seconds)";
  } else if (rate && report.startTime > 0) {
    // Longer than a clock axis can label: the seconds stay.
    caption = "seconds from " + utcDateTime(report.startTime) + " (start read as Unix seconds)";
  } else if (rate) {
    caption = "seconds from the start (no start time: stored as " +
              std::to_string(report.startTime) + ")";
  } else {
    caption = "records (the sample rate is not a positive number)";
  }
  out << "<text class=\"caption\" x=\"" << svgNumber((frame.left + frame.right) / 2, 1) << "\" y=\""
      << frame.axisY + 38 << "\">" << caption << "</text>\n</g>\n";
}

}  // namespace

void writeSvg(std::ostream& out, const HeaderReport& report, const Envelope& envelope,
              const PlotLayout& layout) {
  const int channels = zarn_head::kChannels;
  Frame frame;
  frame.left = kPlotLeftMargin;
  frame.right = std::max(layout.width - kPlotRightMargin, kPlotLeftMargin + 1);
  frame.top = kTopMargin;
  frame.bandHeight = layout.channelHeight;
  frame.axisY = kTopMargin + channels * (layout.channelHeight + kBandGap);
  frame.width = layout.width;
  const double height = frame.axisY + kAxisHeight;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << layout.width << "\" height=\""
      << height << "\" viewBox=\"0 0 " << layout.width << " " << height << "\">\n"
      << "<style>text{font:12px sans-serif;fill:#222}.range{text-anchor:end;fill:#666;"
         "font-size:10px}.caption{text-anchor:middle}.band{fill:#f7f7f7;stroke:#ddd}"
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
