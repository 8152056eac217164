/*
 * Writes the finished figures as a text table, CSV or JSON. The three writers share one path:
 * keyNames and keyCells name the row's channel and day, then each entry of qualityFields() goes
 * through shownValue, so a figure whose samples the source lacks comes out as none. valueText and
 * valueJson then turn the value into a cell or a JSON value. Columns and cells are matched by
 * position alone, so both sides have to keep the same order.
 */
#include "zarnsd/quality/quality_output.h"

#include <charconv>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/display_text.h"
#include "common/time.h"
#include "zarnsd/text/json_text.h"
#include "zarnsd/text/text_table.h"

namespace zarn::sdtool {
namespace {

using quality::FieldValue;
using quality::QualityField;
using quality::qualityFields;

// The shortest decimal that reads back to the same double, without an exponent for the
// magnitudes figures have (1e-6 to 1e15).
std::string realText(double value) {
  // Fixed notation within the limits below takes a few dozen characters at most, well under this
  // size.
  char text[400];
  const double magnitude = std::fabs(value);
  // Zero is tested by itself because it lies below the lower limit. NaN and infinity fail the test
  // and take the other form. For example, 0.00001 is written as "0.00001", where the shortest form
  // would be "1e-05", and 1e20 becomes "1e+20".
  const bool plain = value == 0 || (magnitude >= 1e-6 && magnitude < 1e15);
  const auto result = plain
                          ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                          : std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Empty for none.
std::string valueText(const FieldValue& value) {
  // With no default case, a compiler can warn when a new kind is not handled; none leaves the
  // switch and ends in the empty text.
  switch (value.kind) {
    case FieldValue::Kind::integer:
      return std::to_string(value.integer);
    case FieldValue::Kind::real:
      return realText(value.real);
    case FieldValue::Kind::duration:
      return secondsText(value.integer);
    case FieldValue::Kind::none:
      break;
  }
  return {};
}

// Keeps numbers as JSON numbers, a duration as its seconds, and gives null for none, so a reader
// can tell a missing figure from a zero.
nlohmann::ordered_json valueJson(const FieldValue& value) {
  switch (value.kind) {
    case FieldValue::Kind::integer:
      return value.integer;
    case FieldValue::Kind::real:
      return value.real;
    case FieldValue::Kind::duration:
      return secondsOf(value.integer);
    case FieldValue::Kind::none:
      break;
  }
  return nullptr;
}

std::string dateText(std::int64_t day) {
  // Day 1 is 86,400 s, and the first ten characters of its date and time are "1970-01-02".
  return utcDateTime(day * kSecondsPerDay).substr(0, 10);
}

// The columns that name a row's channel, and their cells.
std::vector<std::string> keyNames(FeedSource source) {
  // A change to either list needs the same change in keyCells, which fills these columns in this
  // order.
  if (source == FeedSource::archive) {
    return {"network", "station", "location", "channel", "date"};
  }
  return {"instrument", "channel", "channel_name", "date"};
}

// `day` holds indices, so it has to come from figures made from this same feed.
std::vector<std::string> keyCells(const ChannelDayFeed& feed, const ChannelDayFigures& day) {
  const FeedGroup& group = feed.groups[day.group];
  const FeedChannel& channel = group.channels[day.channel];
  if (feed.source == FeedSource::archive) {
    return {channel.codes.network, channel.codes.station, channel.codes.location,
            channel.codes.channel, dateText(group.day)};
  }
  return {std::to_string(channel.instrument), std::to_string(channel.channel),
          fileNameText(channel.name), dateText(group.day)};
}

// A CSV cell: quoted when it holds a comma, a quote or a line break.
std::string csvCell(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    return text;
  }
  std::string quoted = "\"";
  for (const char c : text) {
    // A quote inside the text is doubled: a"b,c is written as "a""b,c".
    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  }
  return quoted + "\"";
}

void writeCsvRow(std::ostream& out, const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    out << (i == 0 ? "" : ",") << csvCell(cells[i]);
  }
  out << '\n';
}

void writeCsv(std::ostream& out, const ChannelDayFeed& feed, const FeedFigures& figures) {
  std::vector<std::string> header = keyNames(feed.source);
  for (const QualityField& field : qualityFields()) {
    // The unit is part of the column name, so the CSV has a single header row, unlike the table
    // with its two.
    header.push_back(std::string(field.name) + " [" + std::string(field.unit) + "]");
  }
  writeCsvRow(out, header);
  for (const ChannelDayFigures& day : figures.days) {
    std::vector<std::string> row = keyCells(feed, day);
    for (const QualityField& field : qualityFields()) {
      // A figure that is none leaves an empty cell, so every row keeps as many cells as the
      // header.
      row.push_back(valueText(shownValue(day, field)));
    }
    writeCsvRow(out, row);
  }
}

void writeTableText(std::ostream& out, const ChannelDayFeed& feed, const FeedFigures& figures,
                    const std::string& inputs) {
  out << "Quality of " << inputs << ": " << figures.days.size() << " channel-days\n";
  std::vector<std::vector<std::string>> rows;
  rows.push_back(keyNames(feed.source));
  // The second row holds the units; blank cells under the key columns keep each unit below its
  // figure's name.
  rows.push_back(std::vector<std::string>(rows.front().size()));
  for (const QualityField& field : qualityFields()) {
    rows[0].emplace_back(field.name);
    rows[1].push_back("[" + std::string(field.unit) + "]");
  }
  for (const ChannelDayFigures& day : figures.days) {
    std::vector<std::string> row = keyCells(feed, day);
    for (const QualityField& field : qualityFields()) {
      const std::string text = valueText(shownValue(day, field));
      // A dash marks a missing figure, since a blank cell would be hard to spot between aligned
      // columns.
      row.push_back(text.empty() ? "-" : text);
    }
    rows.push_back(std::move(row));
  }
  writeTable(out, rows);
  for (const std::string& line : missingSides(figures)) {
    out << line << '\n';
  }
}

void writeJson(std::ostream& out, const ChannelDayFeed& feed, const FeedFigures& figures,
               const std::string& inputs) {
  // The ordered kind keeps keys in the order they are added, so the output follows keyNames and
  // qualityFields() instead of the alphabet.
  nlohmann::ordered_json document;
  document["source"] = feed.source == FeedSource::archive ? "archive" : "card";
  document["inputs"] = fileNameText(inputs);
  nlohmann::ordered_json units = nlohmann::ordered_json::object();
  for (const QualityField& field : qualityFields()) {
    units[std::string(field.name)] = field.unit;
  }
  document["units"] = units;
  // Made an array at once, so that a feed without days gives [] and not null.
  nlohmann::ordered_json days = nlohmann::ordered_json::array();
  const std::vector<std::string> names = keyNames(feed.source);
  for (const ChannelDayFigures& day : figures.days) {
    nlohmann::ordered_json object;
    const std::vector<std::string> cells = keyCells(feed, day);
    for (std::size_t i = 0; i < names.size(); ++i) {
      // A card's instrument and channel were numbers before keyCells turned them into text, so
      // they are converted back. An archive's channel is a code such as HHZ, on which stoll would
      // throw, hence the look at the source.
      if (names[i] == "instrument" || (names[i] == "channel" && feed.source == FeedSource::card)) {
        object[names[i]] = std::stoll(cells[i]);
      } else {
        object[names[i]] = cells[i];
      }
    }
    object["has_counts"] = day.hasCounts;
    object["has_values"] = day.hasValues;
    for (const QualityField& field : qualityFields()) {
      object[std::string(field.name)] = valueJson(shownValue(day, field));
    }
    days.push_back(std::move(object));
  }
  document["channel_days"] = std::move(days);
  out << jsonText(document) << '\n';
}

}  // namespace

// Gives no line when nothing is missing. An archive with both Steim-2 and float32 files can give
// both lines, while a day without samples has both flags set and is not counted.
std::vector<std::string> missingSides(const FeedFigures& figures) {
  std::int64_t withoutCounts = 0;
  std::int64_t withoutValues = 0;
  for (const ChannelDayFigures& day : figures.days) {
    withoutCounts += day.hasCounts ? 0 : 1;
    withoutValues += day.hasValues ? 0 : 1;
  }
  std::vector<std::string> lines;
  if (withoutCounts > 0) {
    lines.push_back(std::to_string(withoutCounts) +
                    " channel-days hold host values (float32) and no counts: their count "
                    "figures are empty");
  }
  if (withoutValues > 0) {
    lines.push_back(std::to_string(withoutValues) +
                    " channel-days hold counts (Steim-2) and no host values: their value "
                    "figures are empty");
  }
  return lines;
}

void writeQuality(std::ostream& out, QualityFormat format, const ChannelDayFeed& feed,
                  const FeedFigures& figures, const std::string& inputs) {
  switch (format) {
    case QualityFormat::table:
      writeTableText(out, feed, figures, inputs);
      break;
    case QualityFormat::csv:
      writeCsv(out, feed, figures);
      break;
    case QualityFormat::json:
      writeJson(out, feed, figures, inputs);
      break;
  }
}

}  // namespace zarn::sdtool
