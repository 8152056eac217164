// CSV: a header row, then one row a sample time: the time, then the five channel values as
// the shortest decimals that read back as the same float32. Rows are formatted on several
// threads and written in order, so the bytes do not depend on the number of threads.
//
// The time column (k counted from 0, rate the header's float32 read as a double):
//  - time_s: k / rate in seconds, rounded to 6 decimals (microseconds), or to one digit
//    more than the sample period needs above 100 kHz, so consecutive rows differ; above
//    10^16 Hz, where that passes a double's digits, the shortest text that reads back;
//  - time_utc: the stored start time read as Unix seconds plus k / rate, to the
//    microsecond, as YYYY-MM-DDTHH:MM:SS.ffffffZ;
//  - record: k, when the rate is not a positive number and there is no time.
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "common/display_text.h"
#include "common/parallel.h"
#include "common/time.h"
#include "common/tool_error.h"
#include "zarnsd/export/export.h"

namespace zarn::sdtool {
namespace {

constexpr std::int32_t kChunkRecords = 8000;
constexpr int kSecondsDecimals = 6;
constexpr int kMostDecimals = 17;
// Past this many seconds from the start (about 31 700 years) the UTC column is refused: a
// whole second must stay far inside 64 bits.
constexpr double kLongestUtcSpan = 1e12;
// The longest shortest text of a float32 ("-1.17549435e-38") and of a double.
constexpr std::size_t kFloatBytes = 15;
constexpr std::size_t kDoubleBytes = 24;
constexpr std::size_t kUtcBytes = 40;  // a 64-bit year at most, with the microseconds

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

enum class TimeColumn { record, seconds, utc };

struct RowFormat {
  TimeColumn column = TimeColumn::record;
  double rate = 0;
  int decimals = kSecondsDecimals;  // kMostDecimals + 1: the shortest text instead
  std::int64_t start = 0;
  std::size_t rowBytes = kDoubleBytes + 5 * (kFloatBytes + 1) + 1;  // no row is longer
};

// The longest time text in fixed notation: the digits of the last time (one more where
// rounding carries), a point and the decimals.
std::size_t fixedTimeBytes(double lastSeconds, int decimals) {
  const double digits = lastSeconds < 10 ? 1 : std::floor(std::log10(lastSeconds)) + 1;
  return static_cast<std::size_t>(digits) + 1 + 1 + static_cast<std::size_t>(decimals);
}

RowFormat rowFormatFor(const std::string& file, const HeaderReport& report,
                       const CsvOptions& options) {
  RowFormat format;
  const std::optional<double> rate = usableSampleRate(report.sampleRate);
  if (!rate) {
    if (options.time == CsvTime::utc) {
      throw ToolError(file, "no UTC time column: the sample rate is not a positive number");
    }
    return format;
  }
  format.rate = *rate;
  format.start = report.startTime;
  if (options.time == CsvTime::utc) {
    format.column = TimeColumn::utc;
    if (report.recordCount > 0 && !(report.recordCount / format.rate < kLongestUtcSpan)) {
      throw ToolError(file, "no UTC time column: the recording spans more than 10^12 seconds");
    }
    format.rowBytes += kUtcBytes;
    return format;
  }
  format.column = TimeColumn::seconds;
  const int periodDigits = static_cast<int>(std::ceil(std::log10(format.rate))) + 1;
  format.decimals = std::max(kSecondsDecimals, periodDigits);
  if (format.decimals <= kMostDecimals) {
    format.rowBytes += fixedTimeBytes(report.recordCount / format.rate, format.decimals);
  }
  return format;
}

// The channels' names as columns, each one of its own: a name that another column has too
// (two unnamed channels are both UNKNOWN) gets "_" and the channel's number, until none
// repeats; a name no other column has stays as it is.
std::vector<std::string> columnNames(const HeaderReport& report, const std::string& timeName) {
  std::vector<std::string> names;
  for (const ChannelReport& channel : report.channels) {
    names.push_back(channel.name);
  }
  // Each pass makes the names that met differ; one met by a suffixed name is taken next pass.
  for (bool repeated = true; repeated;) {
    repeated = false;
    std::vector<bool> clashes(names.size(), false);
    for (std::size_t i = 0; i < names.size(); ++i) {
      clashes[i] = names[i] == timeName;
      for (std::size_t j = 0; j < names.size(); ++j) {
        clashes[i] = clashes[i] || (i != j && names[i] == names[j]);
      }
      repeated = repeated || clashes[i];
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (clashes[i]) {
        names[i] += "_" + std::to_string(i + 1);
      }
    }
  }
  return names;
}

std::string headerRow(const HeaderReport& report, TimeColumn column) {
  static constexpr const char* kTimeNames[] = {"record", "time_s", "time_utc"};
  std::string row = kTimeNames[static_cast<int>(column)];
  for (const std::string& name : columnNames(report, row)) {
    row += "," + csvField(name);
  }
  return row + "\n";
}

// Writes the UTC time of record `record`; `cachedSecond`/`cachedText` keep the date text of
// the last whole second, which most rows share.
char* putUtc(char* at, const RowFormat& format, std::int64_t record, std::int64_t& cachedSecond,
             std::string& cachedText) {
  const double offset = static_cast<double>(record) / format.rate;
  // offset < 10^12 (checked when the format was made), so these fit in 64 bits.
  auto whole = static_cast<std::int64_t>(std::floor(offset));
  auto micro = static_cast<std::int64_t>(std::llround((offset - std::floor(offset)) * 1e6));
  if (micro >= 1000000) {
    whole += 1;
    micro -= 1000000;
  }
  const std::int64_t second = format.start + whole;
  if (second != cachedSecond || cachedText.empty()) {
    cachedSecond = second;
    cachedText = utcDateTime(second);
    cachedText.pop_back();  // the Z comes after the fraction
  }
  at = std::copy(cachedText.begin(), cachedText.end(), at);
  *at++ = '.';
  for (std::int64_t unit = 100000; unit > 0; unit /= 10) {
    *at++ = static_cast<char>('0' + micro / unit % 10);
  }
  *at++ = 'Z';
  return at;
}

char* putTime(char* at, char* end, const RowFormat& format, std::int64_t record,
              std::int64_t& cachedSecond, std::string& cachedText) {
  switch (format.column) {
    case TimeColumn::record:
      return std::to_chars(at, end, record).ptr;
    case TimeColumn::seconds: {
      const double seconds = static_cast<double>(record) / format.rate;
      if (format.decimals > kMostDecimals) {
        return std::to_chars(at, end, seconds, std::chars_format::general).ptr;
      }
      return std::to_chars(at, end, seconds, std::chars_format::fixed, format.decimals).ptr;
    }
    case TimeColumn::utc:
      return putUtc(at, format, record, cachedSecond, cachedText);
  }
  return at;
}

// A chunk of records and the rows they make.
struct TextChunk {
  std::int64_t firstRecord = 0;
  std::int32_t records = 0;
  std::vector<float> values;  // five a record
  // The chunk's text is the first textLength bytes; the string only grows, so a reused
  // chunk is not cleared again byte by byte.
  std::string text;
  std::size_t textLength = 0;
};

void formatRows(const RowFormat& format, TextChunk& chunk) {
  const std::size_t room = static_cast<std::size_t>(chunk.records) * format.rowBytes;
  if (chunk.text.size() < room) {
    chunk.text.resize(room);
  }
  char* at = chunk.text.data();
  char* const end = at + chunk.text.size();
  std::int64_t cachedSecond = 0;
  std::string cachedText;
  const float* values = chunk.values.data();
  for (std::int32_t i = 0; i < chunk.records; ++i) {
    at = putTime(at, end, format, chunk.firstRecord + i, cachedSecond, cachedText);
    for (std::size_t channel = 0; channel < zarn_head::kChannels; ++channel) {
      *at++ = ',';
      at = std::to_chars(at, end, *values++, std::chars_format::general).ptr;
    }
    *at++ = '\n';
  }
  chunk.textLength = static_cast<std::size_t>(at - chunk.text.data());
}

}  // namespace

void writeCsv(const RecordingFacts& facts, const HeaderReport& report, const CsvOptions& options,
              int threads, OutputFile& out) {
  const RowFormat format = rowFormatFor(facts.path, report, options);
  out.write(headerRow(report, format.column));
  OrderedWork<TextChunk> work(
      threads > 0 ? threads : threadsOfThisMachine(),
      [&format](TextChunk& chunk) { formatRows(format, chunk); },
      [&out](const TextChunk& chunk) {
        out.write(std::string_view{chunk.text.data(), chunk.textLength});
      });
  TextChunk* chunk = nullptr;
  streamWithProgress(facts, [&](const SampleBlock& block) {
    if (chunk == nullptr) {
      chunk = &work.next();
      chunk->firstRecord = block.firstRecord;
      chunk->records = 0;
      chunk->values.clear();
    }
    chunk->values.insert(chunk->values.end(), block.values.begin(), block.values.end());
    chunk->records += block.records;
    if (chunk->records >= kChunkRecords) {
      work.submit();
      chunk = nullptr;
    }
  });
  if (chunk != nullptr) {
    work.submit();
  }
  work.finish();
}

}  // namespace zarn::sdtool
