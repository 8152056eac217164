/*
 * Reads a card or an archive, computes the figures of its channel-days, draws their plots and
 * envelopes, and gathers it all as plain values in a ReportPage that is then streamed as HTML.
 * Figures and plots are made in separate passes and meet again through the pair of group index and
 * channel index. The joined rows, sorted once, feed both the quality table and the folded plots,
 * so the two share one order. The rows point into the figures, which must stay alive until the
 * page is filled. A problem met on the way is reported and turns the exit status, but the page is
 * still written.
 */
#include "zarnsd/report/report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <tuple>

#include "common/time.h"
#include "common/tool_error.h"
#include "quality/quality_svg.h"
#include "zarnsd/export/export.h"
#include "zarnsd/io/error_report.h"
#include "zarnsd/io/output_file.h"
#include "zarnsd/pictures/feed_inputs.h"
#include "zarnsd/pictures/feed_pictures.h"
#include "zarnsd/quality/channel_day_figures.h"
#include "zarnsd/report/report_page.h"
#include "zarnsd/scan/availability_svg.h"
#include "zarnsd/scan/scan_report.h"

namespace zarn::sdtool {
namespace {

namespace q = zarn::quality;

// A channel-day as the page shows it; the plot already drawn.
struct DayRow {
  std::string channel;  // the feed's label
  std::int64_t day = 0;
  // Not owned: points into the FeedFigures of writeReport(), which must outlive the row and must
  // not be changed while rows exist.
  const ChannelDayFigures* figures = nullptr;
  std::string plotSvg;
};

// `format` must take exactly one double. snprintf never writes past the buffer: a longer result is
// cut to 63 characters.
std::string realText(double value, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// What a channel-day's figures call attention to, as words and the row's classes.
// Flat, clipped and spikes are judged on counts: a day file of host values alone has none.
std::string flagsOf(const ChannelDayFigures& day) {
  // The result serves three readers: the table's last cell, the row's class attribute and the
  // plot's caption. Each word must therefore stay a valid class name without spaces.
  const q::ChannelDayQuality& figures = day.quality;
  std::string flags;
  // Appends a word with one space between words and none in front: "flat" and then "gaps" gives
  // "flat gaps".
  const auto add = [&](bool when, const char* word) {
    if (when) {
      flags += (flags.empty() ? "" : " ") + std::string(word);
    }
  };
  add(figures.samples == 0, "empty");
  add(day.hasCounts && figures.flatSpans > 0, "flat");
  // One end is enough: 0 high and 3 low still flags the day.
  add(day.hasCounts && figures.clippedHigh + figures.clippedLow > 0, "clipped");
  add(day.hasCounts && figures.spikes > 0, "spikes");
  add(figures.gaps > 0, "gaps");
  add(figures.overlaps > 0, "overlaps");
  return flags;
}

// Looks the field up by name among qualityFields() and formats its value by kind; `format` is used
// for reals alone. An unknown name gives "-", just as a value of kind none does, so a misspelt
// name in kColumns shows as a column of dashes and not as an error.
std::string fieldText(const ChannelDayFigures& day, std::string_view name, const char* format) {
  for (const q::QualityField& field : q::qualityFields()) {
    if (field.name != name) {
      continue;
    }
    const q::FieldValue value = shownValue(day, field);
    switch (value.kind) {
      // The page's sort script treats "-" as an empty cell, so another placeholder here would be
      // sorted as text.
      case q::FieldValue::Kind::none:
        return "-";
      case q::FieldValue::Kind::integer:
        return std::to_string(value.integer);
      case q::FieldValue::Kind::real:
        return realText(value.real, format);
      case q::FieldValue::Kind::duration:
        return secondsText(value.integer);
    }
  }
  return "-";
}

// The figures of the table, by their names in CSV and JSON, with the unit in the heading.
struct Column {
  // Must equal a qualityFields() name to the letter; fieldText() compares it as it stands.
  std::string_view field;
  const char* heading;
  const char* format;  // for reals
};
// The order here is the order on the page. An empty format suits fields that are integers or
// durations, where it is not used; a real with an empty format would come out as an empty cell.
constexpr Column kColumns[] = {
    {"availability", "availability %", "%.3f"},
    {"gaps", "gaps", ""},
    {"gap_time", "gap time s", ""},
    {"overlaps", "overlaps", ""},
    {"samples", "samples", ""},
    {"min_count", "min count", ""},
    {"max_count", "max count", ""},
    {"mean_count", "mean count", "%.3f"},
    {"rms_count", "RMS count", "%.3f"},
    {"clipped_high", "clipped high", ""},
    {"clipped_low", "clipped low", ""},
    {"clipped_runs", "clipped runs", ""},
    {"flat_time", "flat time s", ""},
    {"spikes", "spikes", ""},
    {"noise_rms", "noise RMS count", "%.3f"},
    {"noise_hour", "noise hour", ""},
    {"min_value", "min value", "%.6g"},
    {"max_value", "max value", "%.6g"},
};

// Header and cells are both filled by a loop over kColumns, which keeps them aligned: channel and
// day, 18 figures and the flags make 21 cells a row. A change to the fixed columns must be made in
// both places.
PageTable qualityTable(const std::vector<DayRow>& days) {
  PageTable table;
  table.header = {"channel", "day"};
  for (const Column& column : kColumns) {
    table.header.push_back(column.heading);
  }
  table.header.push_back("flags");
  for (const DayRow& row : days) {
    std::vector<std::string> cells{row.channel, dayText(row.day)};
    for (const Column& column : kColumns) {
      cells.push_back(fieldText(*row.figures, column.field, column.format));
    }
    const std::string flags = flagsOf(*row.figures);
    cells.push_back(flags);
    table.rows.push_back(std::move(cells));
    // "flagged" is the class the page's style colours; the single flags follow it, as in
    // "channel-day flagged flat gaps". A row without flags stays "channel-day".
    table.rowClasses.push_back(flags.empty() ? "channel-day" : "channel-day flagged " + flags);
  }
  return table;
}

// Lists the events of every instrument in the order the inventory holds them, whatever their kind.
// Suspect clocks and positions therefore stand here as well as in suspectsTable().
PageTable eventsTable(const CardInventory& inventory) {
  PageTable table;
  table.header = {"instrument", "event", "what"};
  for (const InstrumentContinuity& instrument : inventory.instruments) {
    for (const ContinuityEvent& event : instrument.events) {
      table.rows.push_back({std::to_string(instrument.instrument), namesOf(event.kind).label,
                            eventText(inventory, event)});
    }
  }
  return table;
}

// Filters the same events down to the two suspect kinds. A recording with both a clock and a
// position event gets two rows.
PageTable suspectsTable(const CardInventory& inventory) {
  PageTable table;
  table.header = {"instrument", "suspect", "what"};
  for (const InstrumentContinuity& instrument : inventory.instruments) {
    for (const ContinuityEvent& event : instrument.events) {
      if (event.kind == EventKind::suspectTime || event.kind == EventKind::suspectPosition) {
        table.rows.push_back({std::to_string(instrument.instrument),
                              event.kind == EventKind::suspectTime ? "clock" : "position",
                              eventText(inventory, event)});
      }
    }
  }
  return table;
}

// For an archive the inventory is ignored and two lines are enough; the counts of recordings, gaps
// and coverage are given for a card alone.
std::vector<std::pair<std::string, std::string>> summaryOf(const FeedInputs& read,
                                                           const CardInventory& inventory,
                                                           std::size_t channelDays) {
  if (read.feed.source == FeedSource::archive) {
    return {{"source", read.sources}, {"channel-days", std::to_string(channelDays)}};
  }
  // The "data" line reads endOfData whenever firstSample is set, so the two must be set together.
  // Without a first sample it says "none", and a missing coverage becomes "-".
  const CardSummary s = summarize(inventory);
  return {
      {"recordings", std::to_string(s.recordings) + " (" + std::to_string(s.imported) +
                         " imported, " + std::to_string(s.refused) + " refused, " +
                         std::to_string(s.unreadable) + " unreadable, " +
                         std::to_string(s.duplicates) +
                         (s.duplicates == 1 ? " duplicate)" : " duplicates)")},
      {"instruments", std::to_string(s.instruments)},
      {"channel-days", std::to_string(channelDays)},
      {"data", s.firstSample ? utcTimeText(*s.firstSample) + " to " + utcTimeText(*s.endOfData)
                             : std::string("none")},
      {"gaps", std::to_string(s.gaps) + ", " + lengthText(s.gapTime)},
      {"overlaps", std::to_string(s.overlaps)},
      {"coverage", s.coveragePercent ? realText(*s.coveragePercent, "%.3f") + " %" : "-"},
      {"suspect recordings", std::to_string(s.suspectTime) + " clock, " +
                                 std::to_string(s.suspectPosition) + " position"},
  };
}

// The paths follow in the order given, each after a space: paths a and b give "Report of a b".
std::string sourcesTitle(const ReportOptions& options) {
  std::string title = "Report of";
  for (const std::string& path : options.inputs.paths) {
    title += " " + path;
  }
  return title;
}

}  // namespace

// The page's parts that only a card has: recordings, continuity, suspects, availability.
void addCardParts(const CardInventory& inventory, ReportPage& page) {
  // Header and rows come from a pair of functions that must agree on the columns; the page does
  // not check the number of cells.
  page.inventory.header = inventoryHeader();
  for (const CardRecording& recording : inventory.recordings) {
    page.inventory.rows.push_back(inventoryRow(recording));
    page.inventory.rowClasses.push_back("recording");
  }
  page.events = eventsTable(inventory);
  // The picture is written to memory because the page takes its SVG as a string.
  std::ostringstream availability;
  writeAvailabilitySvg(availability, inventory, AvailabilityLayout{});
  page.availabilitySvg = availability.str();
  page.suspects = suspectsTable(inventory);
}

// An archive's day files stand where a card's recordings do.
void addArchiveParts(const FeedInputs& read, ReportPage& page) {
  // page.events stays empty for an archive, so this text is what the continuity section shows in
  // place of the default, which would claim that there are no gaps.
  page.noEvents =
      "An archive keeps no recordings: the gaps and overlaps of each channel-day are in the "
      "quality table.";
  page.inventory.header = {"day file", "stream", "day"};
  for (const FeedGroup& group : read.feed.groups) {
    // The stream is named after the group's first channel, so a group must have at least one.
    page.inventory.rows.push_back({group.dayFile,
                                   channelLabel(group.channels.front(), read.feed.source),
                                   dayText(group.day)});
    page.inventory.rowClasses.push_back("recording");
  }
}

// Order matters here: the figures and pictures need the feed, the rows need both, and the output
// is committed last, after the whole page has been written without an exception.
int writeReport(const ReportOptions& options) {
  FeedInputs read = readFeedInputs(options.inputs, options.output);
  OutputFile out(options.output,
                 options.replaceExisting ? ExistingOutput::replace : ExistingOutput::refuse);
  const FeedFigures figures = figuresOf(read.feed, 0);
  // A problem is reported and spoils the exit status, but does not stop the report: the figures
  // that could be computed are still shown.
  for (const ChannelDayFeed::Note& problem : figures.problems) {
    reportError(problem.file, problem.text);
    read.clean = false;
  }
  // Keyed by the group's index in the feed and the channel's index in that group, the same two
  // numbers a ChannelDayFigures carries as `group` and `channel`.
  std::map<std::pair<std::size_t, std::size_t>, std::string> plots;
  // Guards `plots`, so that the callback below may be called from several threads at once.
  std::mutex storing;
  PictureWork work;
  work.dayPlots = true;
  work.dayPlot.columns = options.plotColumns;
  work.envelopes = true;
  const CardInventory inventory = inventoryApart(read);
  work.envelopeSpan = envelopeSpan(read, inventory, 1200);
  const std::vector<ChannelEnvelope> envelopes = drawPictures(
      read.feed, work, [&](const FeedGroup& group, std::size_t channel, const q::DayPlot& plot) {
        // The index comes from the element's address: the third group gives 2. This holds only
        // while the callback receives a reference into read.feed.groups itself; a copy of the
        // group would give a meaningless index.
        const std::size_t index = static_cast<std::size_t>(&group - read.feed.groups.data());
        std::string svg =
            q::dayPlotSvg(plot, channelLabel(group.channels[channel], read.feed.source) + ", " +
                                    dayText(group.day) + " (UTC)");
        // Taken after the SVG text is made, so that threads wait for one another only while a
        // finished plot is stored.
        const std::lock_guard lock(storing);
        plots[{index, channel}] = std::move(svg);
      });
  // Joins each day's figures with its plot. Where no plot was stored, operator[] adds an empty
  // string and the row keeps an empty picture. The plot is moved out of the map, so a pair can be
  // used only once.
  std::vector<DayRow> days;
  for (const ChannelDayFigures& day : figures.days) {
    const FeedGroup& group = read.feed.groups[day.group];
    days.push_back({channelLabel(group.channels[day.channel], read.feed.source), group.day, &day,
                    std::move(plots[{day.group, day.channel}])});
  }
  // Labels are compared as text, so one ending in "10" comes before the same one ending in "2".
  // Days of one label run forward in time, and rows equal in both keep the order of the figures.
  std::stable_sort(days.begin(), days.end(), [](const DayRow& a, const DayRow& b) {
    return std::tie(a.channel, a.day) < std::tie(b.channel, b.day);
  });

  ReportPage page;
  page.title = options.title.empty() ? sourcesTitle(options) : options.title;
  page.sources = options.inputs.paths;
  page.madeBy = options.madeBy;
  if (read.feed.source == FeedSource::card) {
    addCardParts(inventory, page);
  } else {
    addArchiveParts(read, page);
  }
  // Counts every row, including days without samples, which are flagged "empty".
  page.summary = summaryOf(read, inventory, days.size());
  page.quality = qualityTable(days);
  page.qualityNotes = {
      "Per channel and UTC day, from the samples the plug-in delivers, as zarnsd quality "
      "gives them (exact duplicates read once). Clipped: counts at 8388607 or -8388608. "
      "Flat: one count held 60 s or more. Spikes: more than 10 times the local and block "
      "spread above the running medians, and above 100 counts. Noise: the RMS about its mean "
      "of the quietest full hour. Click a column's name to sort."};
  // These rows point into `envelopes`, which must stay in place until envelopeSvg() has returned.
  std::vector<q::EnvelopeRow> rows;
  for (const ChannelEnvelope& envelope : envelopes) {
    rows.push_back({envelope.label, &envelope.envelope});
  }
  if (!rows.empty()) {
    page.envelopes.push_back(
        {"Every channel over the whole span", q::envelopeSvg(rows, "Envelope of every channel")});
  }
  // Runs after qualityTable(), in the same sorted order. Only the plots are moved out of the rows;
  // label, day and figures stay readable for the caption, such as a label and day followed by "
  // (flat gaps)".
  for (DayRow& row : days) {
    const std::string flags = flagsOf(*row.figures);
    page.dayPlots.push_back(
        {row.channel + ", " + dayText(row.day) + (flags.empty() ? "" : " (" + flags + ")"),
         std::move(row.plotSvg)});
  }
  // The page goes out part by part, so the HTML is not built a second time in memory beside the
  // pictures already held.
  writeReportHtml(page, [&](std::string_view part) { out.write(part); });
  out.commit();
  // A failing status does not mean that the page is absent: it has been committed by now.
  return read.clean ? kExitSuccess : kExitFailed;
}

}  // namespace zarn::sdtool
