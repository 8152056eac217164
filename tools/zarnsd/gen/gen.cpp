/*
 * Writes a synthetic recording: header bytes first, then whole records in blocks, then the bytes
 * of a partial record if asked for. The options are checked and the record count settled before
 * the output is opened, and the file is committed only after the last write. Samples are computed
 * one at a time from the record index, the channel and one number drawn from a seeded generator,
 * so the content does not depend on how records are grouped into blocks.
 */
#include "zarnsd/gen/gen.h"

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "common/tool_error.h"
#include "zarnsd/io/output_file.h"
#include "zarnsd/io/progress.h"

namespace zarn::sdtool {
namespace {

// The range of a signed 24-bit sample, -8388608 to 8388607.
constexpr std::int32_t kMaxSample = (1 << 23) - 1;
constexpr std::int32_t kMinSample = -(1 << 23);
constexpr std::int64_t kRecordsPerWrite = 2000;
// The most records the plug-in counts in one file.
constexpr std::int64_t kMostRecords = 2147483647;
// Written into the byte before the records of a shifted recording, which nothing reads.
constexpr std::uint8_t kSkippedByte = 0xA5;

std::int32_t clampSample(double value) {
  // Both tests are negated so that a NaN is caught here and becomes kMaxSample instead of reaching
  // lround.
  if (!(value < kMaxSample)) {
    return kMaxSample;
  }
  if (!(value > kMinSample)) {
    return kMinSample;
  }
  return static_cast<std::int32_t>(std::lround(value));  // in range: checked above
}

// A count of 0 or more is used as it stands; a negative one means duration times rate, rounded to
// the nearest record with halves going up. For example, 0.25 s at 10 samples a second is 2.5 and
// gives 3 records.
std::int64_t recordCountOf(const GenOptions& options) {
  if (options.records >= 0) {
    return options.records;
  }
  const double records = options.durationSeconds * static_cast<double>(options.fields.sampleRate);
  if (!(records >= 0) || !std::isfinite(records)) {
    throw ToolError(options.output, "duration and sample rate give no record count");
  }
  // Anything past the limit is refused below, so the cap only keeps llround defined.
  return records < static_cast<double>(kMostRecords) ? std::llround(records) : kMostRecords + 1;
}

// Needed even when the count is given directly, because the sine divides by the rate and the
// impulse period is derived from it.
void checkSampleRate(const GenOptions& options) {
  if (!std::isfinite(options.fields.sampleRate) || !(options.fields.sampleRate > 0)) {
    throw ToolError(options.output, "the sample rate must be a positive number");
  }
}

void checkOptions(const GenOptions& options, std::int64_t records) {
  if (records > kMostRecords) {
    throw ToolError(options.output, "more records than the plug-in counts in one file (" +
                                        std::to_string(kMostRecords) + ")");
  }
  if (options.trailingBytes < 0 || options.trailingBytes >= sdwriter::kRecordBytes) {
    throw ToolError(options.output, "trailing bytes must be 0 to 14");
  }
}

std::vector<std::uint8_t> leadingBytes(const GenOptions& options) {
  const auto header = sdwriter::makeHeader(options.fields);
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  // One byte fills the gap before shifted records, which is right only while the data offset
  // exceeds the header size by no more than one.
  if (sdwriter::dataOffsetOf(options.fields.instrumentNumber) > sdwriter::kHeaderBytes) {
    bytes.push_back(kSkippedByte);
  }
  return bytes;
}

void writeRecords(const GenOptions& options, std::int64_t records, OutputFile& out) {
  std::mt19937 noise(options.seed);
  std::vector<std::uint8_t> block;
  block.reserve(kRecordsPerWrite * sdwriter::kRecordBytes);
  Progress progress(records);
  for (std::int64_t first = 0; first < records; first += kRecordsPerWrite) {
    block.clear();
    // The last block may be short: 4500 records are written as 2000, 2000 and 500.
    const std::int64_t end = std::min(records, first + kRecordsPerWrite);
    for (std::int64_t i = first; i < end; ++i) {
      sdwriter::Record record{};
      for (int channel = 0; channel < sdwriter::kChannels; ++channel) {
        // One number is drawn for every channel of every record, whatever the content. The noise
        // therefore depends on this loop order; swapping the loops or skipping a draw would change
        // the files a seed gives.
        record[channel] = generatedSample(options, i, channel, noise());
      }
      sdwriter::appendRecord(block, record);
    }
    out.write(block);
    progress.advanceTo(end);
  }
}

}  // namespace

std::int32_t generatedSample(const GenOptions& options, std::int64_t record, int channel,
                             std::uint32_t noise) {
  const double amplitude = options.amplitude;
  switch (options.content) {
    case Content::sine: {
      const double seconds = static_cast<double>(record) / options.fields.sampleRate;
      // `channel` counts from 0, so with a frequency of 2 Hz the first channel runs at 2 Hz and
      // the fifth at 10 Hz.
      const double phase = 2.0 * std::numbers::pi * options.frequency * (channel + 1) * seconds;
      return clampSample(amplitude * std::sin(phase));
    }
    case Content::noise: {
      // Uniform in [-amplitude, amplitude] from the generator's raw output, which is the
      // same on every platform (the standard distributions are not).
      const double unit = static_cast<double>(noise) / 4294967295.0;
      // A draw of 0 gives -amplitude and the largest draw, 4294967295, gives +amplitude.
      return clampSample(amplitude * (2.0 * unit - 1.0));
    }
    case Content::impulse: {
      // One impulse a second, alternating in sign from channel to channel.
      const auto period =
          std::max<std::int64_t>(1, std::llround(std::min<double>(options.fields.sampleRate, 1e9)));
      // At 100 samples a second, records 0, 100, 200 and so on carry the impulse. A rate below 0.5
      // rounds to 0, which the lower bound of 1 lifts to an impulse in every record and so avoids
      // a division by zero; the cap of 1e9 keeps llround within its range.
      if (record % period != 0) {
        return 0;
      }
      return channel % 2 == 0 ? options.amplitude : -options.amplitude;
    }
  }
  return 0;
}

// The rate is checked before the count is derived from it, and both before OutputFile is created,
// so refused options do not touch an existing output.
void generateRecording(const GenOptions& options) {
  checkSampleRate(options);
  const std::int64_t records = recordCountOf(options);
  checkOptions(options, records);
  OutputFile out(options.output,
                 options.replaceExisting ? ExistingOutput::replace : ExistingOutput::refuse);
  out.write(leadingBytes(options));
  writeRecords(options, records, out);
  std::vector<std::uint8_t> partial;
  // The partial record counts up from 0x5A: three trailing bytes are 0x5A, 0x5B, 0x5C.
  for (std::int32_t i = 0; i < options.trailingBytes; ++i) {
    partial.push_back(static_cast<std::uint8_t>(0x5A + i));
  }
  out.write(partial);
  out.commit();
}

}  // namespace zarn::sdtool
