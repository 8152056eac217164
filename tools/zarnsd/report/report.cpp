#include "zarnsd/report/report.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <tuple>

#include "common/time.h"
#include "common/tool_error.h"
#include "quality/quality_svg.h"
#include "zarnsd/export/export.h"
#include "zarnsd/io/output_file.h"
#include "zarnsd/pictures/card_sample_runs.h"
#include "zarnsd/pictures/pictures.h"
#include "zarnsd/report/report_page.h"
#include "zarnsd/scan/availability_svg.h"
#include "zarnsd/scan/scan_report.h"

namespace zarn::sdtool {
namespace {

namespace q = zarn::quality;

// A channel-day as the page shows it; the plot already drawn.
struct DayRow {
  ChannelKey channel;
  std::int64_t day = 0;
  q::ChannelDayQuality quality;
  std::string plotSvg;
};

bool before(const DayRow& a, const DayRow& b) {
  return std::tie(a.channel.instrument, a.channel.channel, a.day) <
         std::tie(b.channel.instrument, b.channel.channel, b.day);
}

std::string realText(double value, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

template <class T>
std::string optionalText(const std::optional<T>& value, const char* format) {
  return value ? realText(static_cast<double>(*value), format) : "-";
}

// What a channel-day's figures call attention to, as words and the row's classes.
std::string flagsOf(const q::ChannelDayQuality& figures) {
  std::string flags;
  const auto add = [&](bool when, const char* word) {
    if (when) {
      flags += (flags.empty() ? "" : " ") + std::string(word);
    }
  };
  add(figures.samples == 0, "empty");
  add(figures.flatSpans > 0, "flat");
  add(figures.clippedHigh + figures.clippedLow > 0, "clipped");
  add(figures.spikes > 0, "spikes");
  add(figures.gaps > 0, "gaps");
  add(figures.overlaps > 0, "overlaps");
  return flags;
}

PageTable qualityTable(const std::vector<DayRow>& days) {
  PageTable table;
  table.header = {"instrument", "channel",   "day",        "availability %", "gaps",
                  "gap time s", "overlaps",  "samples",    "min count",      "max count",
                  "mean count", "RMS count", "clipped",    "clipped runs",   "flat time s",
                  "spikes",     "noise RMS", "noise hour", "flags"};
  for (const DayRow& row : days) {
    const q::ChannelDayQuality& f = row.quality;
    table.rows.push_back(
        {std::to_string(row.channel.instrument),
         std::to_string(row.channel.channel) +
             (row.channel.name.empty() ? "" : " " + row.channel.name),
         dayText(row.day), realText(f.availabilityPercent, "%.3f"), std::to_string(f.gaps),
         secondsText(f.gapTime), std::to_string(f.overlaps), std::to_string(f.samples),
         optionalText(f.countMin, "%.0f"), optionalText(f.countMax, "%.0f"),
         optionalText(f.countMean, "%.3f"), optionalText(f.countRms, "%.3f"),
         std::to_string(f.clippedHigh + f.clippedLow), std::to_string(f.clippedRuns),
         secondsText(f.flatTime), std::to_string(f.spikes), optionalText(f.noiseRms, "%.3f"),
         optionalText(f.noiseHour, "%.0f"), flagsOf(f)});
    const std::string flags = flagsOf(f);
    table.rowClasses.push_back(flags.empty() ? "channel-day" : "channel-day flagged " + flags);
  }
  return table;
}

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

std::vector<std::pair<std::string, std::string>> summaryOf(const CardInventory& inventory,
                                                           std::size_t channelDays) {
  const CardSummary s = summarize(inventory);
  return {
      {"recordings", std::to_string(s.recordings) + " (" + std::to_string(s.imported) +
                         " imported, " + std::to_string(s.refused) + " refused, " +
                         std::to_string(s.unreadable) + " unreadable, " +
                         std::to_string(s.duplicates) + " duplicates)"},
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

std::string sourcesTitle(const ReportOptions& options) {
  std::string title = "Report of";
  for (const std::string& path : options.inputs.paths) {
    title += " " + path;
  }
  return title;
}

}  // namespace

int writeReport(const ReportOptions& options) {
  bool clean = true;
  CardScan scan;
  scan.walk = walkInputs(options.inputs, clean);
  for (const std::string& recording : scan.walk.recordings) {
    refuseToReplaceInput(recording, options.output);
  }
  OutputFile out(options.output,
                 options.replaceExisting ? ExistingOutput::replace : ExistingOutput::refuse);
  scan.options.setSuspectsApart = true;
  scan.inventory = takeInventory(scan.walk.recordings, scan.options);

  ChannelWork work;
  work.dayPlots = true;
  work.quality = true;
  work.envelope = true;
  work.dayPlot.columns = options.plotColumns;
  work.envelopeSpan = cardSpan(scan.inventory, 1200);
  std::vector<DayRow> days;
  const std::vector<ChannelState> channels =
      readCardChannels(scan.inventory, work, [&](const ChannelDay& day) {
        days.push_back({*day.channel, day.day, *day.quality,
                        q::dayPlotSvg(*day.plot, channelLabel(*day.channel) + ", " +
                                                     dayText(day.day) + " (UTC)")});
      });
  std::sort(days.begin(), days.end(), before);

  ReportPage page;
  page.title = options.title.empty() ? sourcesTitle(options) : options.title;
  page.sources = options.inputs.paths;
  page.madeBy = options.madeBy;
  page.summary = summaryOf(scan.inventory, days.size());
  page.inventory.header = inventoryHeader();
  for (const CardRecording& recording : scan.inventory.recordings) {
    page.inventory.rows.push_back(inventoryRow(recording));
    page.inventory.rowClasses.push_back("recording");
  }
  page.events = eventsTable(scan.inventory);
  std::ostringstream availability;
  writeAvailabilitySvg(availability, scan.inventory, AvailabilityLayout{});
  page.availabilitySvg = availability.str();
  page.suspects = suspectsTable(scan.inventory);
  page.quality = qualityTable(days);
  page.qualityNotes = {
      "Per channel and UTC day, from the samples the plug-in delivers (exact duplicates and "
      "recordings whose time is suspect left out). Clipped: counts at 8388607 or -8388608. "
      "Flat: one count held 60 s or more. Spikes: more than 10 times the local and block "
      "spread above the running medians, and above 100 counts. Noise: the RMS about its mean "
      "of the quietest full hour. Click a column's name to sort."};
  std::vector<q::EnvelopeRow> rows;
  for (const ChannelState& channel : channels) {
    rows.push_back({channelLabel(channel.key), &*channel.envelope});
  }
  if (!rows.empty()) {
    page.envelopes.push_back(
        {"Every channel over the whole span", q::envelopeSvg(rows, "Envelope of every channel")});
  }
  for (DayRow& row : days) {
    page.dayPlots.push_back(
        {channelLabel(row.channel) + ", " + dayText(row.day) + " (" + flagsOf(row.quality) + ")",
         std::move(row.plotSvg)});
  }
  out.write(reportHtml(page));
  out.commit();
  return clean && scanIsClean(scan) ? kExitSuccess : kExitFailed;
}

}  // namespace zarn::sdtool
