// The day plot and the envelope as SVG documents, readable in any browser: plain text, no
// scripts, no fonts but the browser's own, and nothing drawn outside the picture's box.
#pragma once

#include <span>
#include <string>

#include "day_plot.h"
#include "envelope.h"

namespace zarn::quality {

// One band of kDayPlotLineHeight pixels per line, labelled with the line's UTC start
// (HH:MM), one pixel per column; gaps blank; columns with clipped samples drawn red, with a
// red mark along the top of their band. `title` is any text (escaped here).
inline constexpr int kDayPlotLineHeight = 28;
std::string dayPlotSvg(const DayPlot& plot, const std::string& title);

struct EnvelopeRow {
  std::string label;                   // e.g. the channel
  const Envelope* envelope = nullptr;  // none: an empty row
};

// One row of kEnvelopeRowHeight pixels per envelope, its label at its top left, all on the first
// row's time axis (its start and end in UTC, a tick at each midnight for spans up to 62 days), each
// scaled to its own range; gaps marked grey along the bottom of a row, clipped samples red along
// its top.
inline constexpr int kEnvelopeRowHeight = 100;
std::string envelopeSvg(std::span<const EnvelopeRow> rows, const std::string& title);

// `text` with & < > " ' as entities, control characters left out.
std::string svgEscaped(const std::string& text);

// "YYYY-MM-DD HH:MM" of a time, UTC.
std::string utcMinuteText(Nanoseconds time);

}  // namespace zarn::quality
