// The report page of a card or an archive: one self-contained HTML document (no network, no
// external scripts, fonts or images; every picture inlined as SVG), written from plain
// values so that any source of them makes the same page.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::sdtool {

// A table of texts. Every row has the header's number of cells; `rowClasses`, when not
// empty, gives each row's class attribute (e.g. "flagged dead") for readers and styles.
struct PageTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> rowClasses;
};

// One picture under a heading of its own; `svg` is a whole SVG document as zarnsd writes it.
struct PageFigure {
  std::string caption;
  std::string svg;
};

struct ReportPage {
  std::string title;
  std::vector<std::string> sources;                          // the paths the page is made from
  std::string madeBy;                                        // the program and version
  std::vector<std::pair<std::string, std::string>> summary;  // label, value
  PageTable inventory;                                       // one row a recording
  PageTable events;                                          // continuity, one row an event
  std::string noEvents = "No gaps, overlaps or changes.";    // said when there are none
  std::string availabilitySvg;                               // empty: none drawn
  PageTable quality;                                         // one row a channel-day
  std::vector<std::string> qualityNotes;                     // the rules behind the figures
  PageTable suspects;  // recordings whose clock or position is off
  std::vector<PageFigure> envelopes;
  std::vector<PageFigure> dayPlots;  // one a channel-day, each folded
};

// The page. Text is escaped; an SVG loses its XML declaration, if any, to sit in HTML. The
// one inline script sorts the quality table by a clicked column and needs nothing else.
std::string reportHtml(const ReportPage& page);

// The same page handed to `write` part by part, so that it is never held whole.
using PageWriter = std::function<void(std::string_view part)>;
void writeReportHtml(const ReportPage& page, const PageWriter& write);

// `text` with & < > " ' as entities, control characters but tab and newline left out.
std::string htmlEscaped(const std::string& text);

}  // namespace zarn::sdtool
