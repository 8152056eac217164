/*
 * Builds the HTML of a ReportPage by joining strings: small helpers make elements, tables and
 * figures, one function per larger section wraps them, and writeReportHtml() fixes their order.
 * Text values pass through htmlEscaped() exactly once, at the point where they enter the markup,
 * while SVG, style and script go in as they are. Helpers return finished markup, which must not be
 * escaped again. The day plots are handed to the writer one at a time, the rest in larger parts.
 */
#include "zarnsd/report/report_page.h"

#include <string_view>

namespace zarn::sdtool {
namespace {

// The page's own look: system fonts only; pictures shrink to the page's width and never
// spill out of their box.
constexpr std::string_view kStyle = R"(
body { font-family: sans-serif; margin: 1.5em; color: #111; max-width: 1400px; }
h1 { font-size: 1.5em; } h2 { font-size: 1.2em; margin-top: 1.6em; }
table { border-collapse: collapse; font-size: 0.85em; margin: 0.5em 0; }
th, td { border: 1px solid #ccc; padding: 2px 6px; text-align: left; vertical-align: top; }
th { background: #eef; }
td { white-space: nowrap; }
table.sortable th { cursor: pointer; }
tr.flagged td { background: #fde8e8; }
.wide { overflow-x: auto; max-width: 100%; }
.figure { overflow: auto; max-width: 100%; border: 1px solid #eee; margin: 0.5em 0; }
.figure svg { display: block; max-width: 100%; height: auto; }
details { margin: 0.2em 0; } summary { cursor: pointer; }
dl.summary { display: grid; grid-template-columns: max-content auto; gap: 2px 1em; }
dl.summary dt { font-weight: bold; } dl.summary dd { margin: 0; }
.note { font-size: 0.85em; color: #444; }
)";

// Sorts a table by the clicked column, numbers as numbers, empty cells last; a second click
// reverses the order.
constexpr std::string_view kSortScript = R"(
(function () {
  function key(cell) {
    var text = cell ? cell.textContent.trim() : "";
    var number = parseFloat(text);
    return { empty: text === "" || text === "-", number: number, text: text,
             numeric: !isNaN(number) && /^-?[0-9.]/.test(text) };
  }
  function compare(a, b) {
    if (a.empty || b.empty) { return (a.empty ? 1 : 0) - (b.empty ? 1 : 0); }
    if (a.numeric && b.numeric) { return a.number - b.number; }
    return a.text < b.text ? -1 : (a.text > b.text ? 1 : 0);
  }
  var tables = document.querySelectorAll("table.sortable");
  Array.prototype.forEach.call(tables, function (table) {
    var heads = table.querySelectorAll("thead th");
    Array.prototype.forEach.call(heads, function (head, column) {
      head.addEventListener("click", function () {
        var body = table.tBodies[0];
        var rows = Array.prototype.slice.call(body.rows);
        var order = head.getAttribute("data-order") === "up" ? -1 : 1;
        head.setAttribute("data-order", order === 1 ? "up" : "down");
        rows.sort(function (x, y) {
          return order * compare(key(x.cells[column]), key(y.cells[column]));
        });
        rows.forEach(function (row) { body.appendChild(row); });
      });
    });
  });
})();
)";

// The text is escaped here, so it must be plain: markup passed in would be shown as characters.
// The name goes in unescaped and has to be a literal tag name.
std::string element(std::string_view name, const std::string& text) {
  return "<" + std::string(name) + ">" + htmlEscaped(text) + "</" + std::string(name) + ">";
}

// `id` is not escaped and should be a literal. The class "sortable" is the hook by which both the
// style and the sort script find the table. Cells are written as they come, without checking their
// number against the header.
std::string table(const PageTable& rows, const std::string& id, bool sortable) {
  std::string out = "<div class=\"wide\">\n<table id=\"" + id + "\"" +
                    (sortable ? " class=\"sortable\"" : "") + ">\n<thead><tr>";
  for (const std::string& name : rows.header) {
    out += element("th", name);
  }
  out += "</tr></thead>\n<tbody>\n";
  for (std::size_t r = 0; r < rows.rows.size(); ++r) {
    // rowClasses may be empty or shorter than the rows; a row without a class of its own gets a
    // plain <tr>.
    const bool classed = r < rows.rowClasses.size() && !rows.rowClasses[r].empty();
    out += classed ? "<tr class=\"" + htmlEscaped(rows.rowClasses[r]) + "\">" : "<tr>";
    for (const std::string& cell : rows.rows[r]) {
      out += element("td", cell);
    }
    out += "</tr>\n";
  }
  return out + "</tbody>\n</table>\n</div>\n";
}

// An SVG document as an element of the page: without its XML declaration.
std::string inlineSvg(const std::string& svg) {
  // Anything before the first "<svg" is dropped. A text without one, such as the empty plot of a
  // day that has none, gives an empty string, and the figure around it becomes an empty box.
  const std::size_t start = svg.find("<svg");
  return start == std::string::npos ? std::string() : svg.substr(start);
}

// The caption becomes the tooltip of the box. It stands inside a quoted attribute, which is why
// htmlEscaped() must also replace quotes.
std::string figure(const PageFigure& picture, const std::string& className) {
  return "<div class=\"figure " + className + "\" title=\"" + htmlEscaped(picture.caption) +
         "\">\n" + inlineSvg(picture.svg) + "</div>\n";
}

// Only the heading is escaped. The body goes in unchanged and must be finished markup.
std::string section(const std::string& id, const std::string& heading, const std::string& body) {
  return "<section id=\"" + id + "\">\n" + element("h2", heading) + "\n" + body + "</section>\n";
}

// Each pair becomes a dt and a dd side by side; the style's two-column grid relies on this
// alternation.
std::string summaryList(const ReportPage& page) {
  std::string out = "<dl class=\"summary\">\n";
  for (const auto& [label, value] : page.summary) {
    out += element("dt", label) + element("dd", value) + "\n";
  }
  return out + "</dl>\n";
}

// Makes one sentence, for example "From /media/card by zarnsd" with the version and a full stop.
// Without madeBy the "by" part falls away.
std::string sourcesText(const ReportPage& page) {
  std::string out = "<p class=\"note\">From";
  for (const std::string& source : page.sources) {
    out += " <code>" + htmlEscaped(source) + "</code>";
  }
  return out + (page.madeBy.empty() ? "" : " by " + htmlEscaped(page.madeBy)) + ".</p>\n";
}

// Decided by the rows alone: a table with a header but no rows is replaced by the sentence, and
// its id is then absent from the page.
std::string orNone(const PageTable& rows, const std::string& id, const std::string& none,
                   bool sortable) {
  return rows.rows.empty() ? "<p class=\"none\">" + htmlEscaped(none) + "</p>\n"
                           : table(rows, id, sortable);
}

// The one table made sortable. The notes follow it even when there are no rows.
std::string qualitySection(const ReportPage& page) {
  std::string body = orNone(page.quality, "quality", "No channel-day has samples.", true);
  for (const std::string& note : page.qualityNotes) {
    body += "<p class=\"note\">" + htmlEscaped(note) + "</p>\n";
  }
  return section("quality-section", "Quality of every channel-day", body);
}

// The caption appears twice, as the heading and as the box's tooltip. Without envelopes the
// section keeps its heading and has no body.
std::string picturesSection(const ReportPage& page) {
  std::string body;
  for (const PageFigure& picture : page.envelopes) {
    body += element("h3", picture.caption) + "\n" + figure(picture, "envelope");
  }
  return section("envelope-section", "Envelopes", body);
}

// Folded: a card holds hundreds of recordings, and the sections above say what they add up to.
std::string inventorySection(const ReportPage& page) {
  // The count stays visible while the list is folded: "1 recording", but "0 recordings" and "2
  // recordings".
  const std::string count = std::to_string(page.inventory.rows.size());
  return section("inventory-section", "Recordings",
                 "<details class=\"inventory\">\n" +
                     element("summary", count + (count == "1" ? " recording" : " recordings")) +
                     "\n" + orNone(page.inventory, "inventory", "No recordings.", false) +
                     "</details>\n");
}

// Written plot by plot: the day plots are most of a page.
void writeDayPlots(const ReportPage& page, const PageWriter& write) {
  write("<section id=\"dayplot-section\">\n" + element("h2", "Day plots (24 hour-lines, UTC)") +
        "\n");
  if (page.dayPlots.empty()) {
    write("<p class=\"none\">No day plots.</p>\n");
  }
  // One call of `write` per plot, so only one plot's markup is held as an extra copy at a time.
  for (const PageFigure& plot : page.dayPlots) {
    write("<details class=\"dayplot\">\n" + element("summary", plot.caption) + "\n" +
          figure(plot, "dayplot-figure") + "</details>\n");
  }
  write("</section>\n");
}

}  // namespace

// Works byte by byte and does not recognise entities already present: "&lt;" becomes "&amp;lt;".
// Text must therefore be escaped once only. Quotes are replaced too, so the result fits element
// content and quoted attributes alike.
std::string htmlEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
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
        out += "&#39;";
        break;
      default:
        // The cast keeps UTF-8 intact. Where char is signed, a byte such as 0xC3 is negative and
        // would count as a control character, losing every letter outside ASCII.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') {
          if (c != 0x7F) {
            out += c;
          }
        }
    }
  }
  return out;
}

// The parts must reach the output in the order written, since tags opened in the first, such as
// <body>, are closed in the last. Everything up to the envelopes is collected into one string
// first.
void writeReportHtml(const ReportPage& page, const PageWriter& write) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n" +
      element("title", page.title) + "\n<style>" + std::string(kStyle) +
      "</style>\n</head>\n<body>\n" + element("h1", page.title) + "\n" + sourcesText(page) +
      summaryList(page);
  // With no events the page's own sentence stands here; the availability picture, if there is one,
  // follows in either case.
  std::string continuity = orNone(page.events, "events", page.noEvents, false);
  if (!page.availabilitySvg.empty()) {
    continuity += figure({"data availability", page.availabilitySvg}, "availability");
  }
  out += section("continuity-section", "Continuity and availability", continuity);
  out += section("suspect-section", "Suspect recordings (clock, position)",
                 orNone(page.suspects, "suspects", "None.", false));
  out += qualitySection(page);
  out += picturesSection(page);
  write(out);
  writeDayPlots(page, write);
  // The script comes last because it runs as soon as it is read and looks for the sortable tables
  // at once; placed in the head it would find none.
  write(inventorySection(page) + "<script>" + std::string(kSortScript) +
        "</script>\n</body>\n</html>\n");
}

// Collects the parts into one string, so both ways of making the page give the same text.
std::string reportHtml(const ReportPage& page) {
  std::string out;
  writeReportHtml(page, [&](std::string_view part) { out += part; });
  return out;
}

}  // namespace zarn::sdtool
