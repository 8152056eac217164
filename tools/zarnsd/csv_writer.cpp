// CSV: a header row, then one row a sample time: the time in seconds from the start, then
// the five channel values as the shortest decimals that read back as the same float32.
#include <charconv>
#include <type_traits>

#include "display_text.h"
#include "export.h"

namespace zarn::sdtool {
namespace {

// RFC 4180 quoting where a name holds a separator or a quote.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"") == std::string::npos) {
    return text;
  }
  std::string quoted = "\"";
  for (char c : text) {
    quoted += c == '"' ? "\"\"" : std::string(1, c);
  }
  return quoted + "\"";
}

std::string headerRow(const HeaderReport& report, bool timed) {
  std::string row = timed ? "time_s" : "record";
  for (const ChannelReport& channel : report.channels) {
    row += "," + csvField(channel.name);
  }
  return row + "\n";
}

void appendNumber(std::string& row, auto value) {
  char text[64];
  std::to_chars_result result;
  if constexpr (std::is_floating_point_v<decltype(value)>) {
    result = std::to_chars(text, text + sizeof text, value, std::chars_format::general);
  } else {
    result = std::to_chars(text, text + sizeof text, value);
  }
  row.append(text, result.ptr);
}

}  // namespace

void writeCsv(const RecordingFacts& facts, const HeaderReport& report, OutputFile& out) {
  // Without a usable rate there is no time axis; the record number stands in for it.
  const std::optional<double> rate = usableSampleRate(report.sampleRate);
  out.write(headerRow(report, rate.has_value()));
  std::string rows;
  streamWithProgress(facts, [&](const SampleBlock& block) {
    rows.clear();
    for (std::int32_t i = 0; i < block.records; ++i) {
      const std::int64_t record = block.firstRecord + i;
      if (rate) {
        appendNumber(rows, static_cast<double>(record) / *rate);
      } else {
        appendNumber(rows, record);
      }
      for (std::size_t channel = 0; channel < zarn_head::kChannels; ++channel) {
        rows += ',';
        appendNumber(rows,
                     block.values[static_cast<std::size_t>(i) * zarn_head::kChannels + channel]);
      }
      rows += '\n';
    }
    out.write(rows);
  });
}

}  // namespace zarn::sdtool
