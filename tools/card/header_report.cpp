/*
 * Sets a recording's own header beside the header the host would get from it. reportHeader first
 * builds the host header with timeSeriesHeader, then fills the report from both: values as stored
 * come from ZARN02_HEAD, their host counterparts are read back out of the built bytes. Reading
 * them back keeps the report in line with buildTimeSeriesHeader, with no conversion repeated here.
 */
#include "card/header_report.h"

#include <bit>
#include <cmath>
#include <span>

#include "bytes/codec.h"
#include "common/display_text.h"
#include "import/header_population.h"
#include "tsheader/channel_descriptor.h"
#include "tsheader/time_series_header.h"

namespace zarn::sdtool {
namespace {

namespace tsh = time_series_header;
namespace cd = channel_descriptor;

float float32At(const TimeSeriesHeader& header, std::int32_t offset) {
  return std::bit_cast<float>(getInt32(header, offset));
}

// Two 32-bit halves, the low one first: 0 followed by 3FF00000 reads as 1.0.
double float64At(const TimeSeriesHeader& header, std::int32_t offset) {
  const auto low = static_cast<std::uint32_t>(getInt32(header, offset));
  const auto high = static_cast<std::uint32_t>(getInt32(header, offset + 4));
  return std::bit_cast<double>(std::uint64_t{high} << 32 | low);
}

std::string textAt(const TimeSeriesHeader& header, std::int32_t offset, std::int32_t length) {
  return displayText(std::span<const std::uint8_t>{header}.subspan(
      static_cast<std::size_t>(offset), static_cast<std::size_t>(length)));
}

// Scale and gain come from the recording, the packed gain from the built header, so the report
// shows both the value and the fraction made for it.
ChannelReport reportChannel(const ZARN02_HEAD& sd, const TimeSeriesHeader& header,
                            std::int32_t channel) {
  const std::int32_t base = tsh::channelOffset(channel);
  ChannelReport report;
  report.name = textAt(header, base + cd::kName, cd::kNameLength);
  report.scale = sd.channelScale(channel);
  report.gain = sd.channelGain(channel);
  report.packedGain = getInt32(header, base + cd::kGain);
  const auto packed = static_cast<std::uint32_t>(report.packedGain);
  // A packed gain of 00030002 gives numerator 2 and denominator 3; the top bit is masked off.
  report.gainNumerator = static_cast<std::int32_t>(packed & 0xFFFFu);
  report.gainDenominator = static_cast<std::int32_t>(packed >> 16 & 0x7FFFu);
  return report;
}

// The comment as stored, up to its zero byte; without one the host takes only the first byte.
void describeStoredComment(const ZARN02_HEAD& sd, HeaderReport& report) {
  const auto comment = sd.comment();
  std::size_t length = 0;
  while (length < comment.size() && comment[length] != 0) {
    ++length;
  }
  // A length equal to the field's size means that no zero byte was found. Five characters and a
  // zero give 5, an empty comment gives 0, a field filled to its end gives 1, and anything longer
  // than kCommentLength is held to that.
  const std::size_t given = std::min<std::size_t>(length == comment.size() ? 1 : length,
                                                  static_cast<std::size_t>(tsh::kCommentLength));
  report.storedComment = displayText(comment.first(length));
  // Both at most 376.
  report.storedCommentBytes = static_cast<std::int32_t>(length);
  report.hostCommentBytes = static_cast<std::int32_t>(given);
  // A comment that fills its field without a zero byte counts as cut too, as only one byte of it
  // is passed on.
  report.commentCut = given < length;
}

}  // namespace

TimeSeriesHeader timeSeriesHeader(const RecordingFacts& facts) {
  // Zeroed first, so bytes that buildTimeSeriesHeader does not set have a fixed value.
  TimeSeriesHeader header{};
  buildTimeSeriesHeader(facts.sdHeader, facts.recordCount, header);
  return header;
}

// NaN, infinity, zero and negative rates give none, so a caller can divide by the result.
std::optional<double> usableSampleRate(float sampleRate) {
  if (std::isfinite(sampleRate) && sampleRate > 0) {
    return static_cast<double>(sampleRate);
  }
  return std::nullopt;
}

HeaderReport reportHeader(const RecordingFacts& facts) {
  const ZARN02_HEAD& sd = facts.sdHeader;
  const TimeSeriesHeader header = timeSeriesHeader(facts);
  HeaderReport report;
  report.sampleRate = sd.sampleRate();
  report.startTime = sd.startTime();
  report.hostStartTime = getInt32(header, tsh::kStartTime);
  report.instrumentNumber = sd.storedInstrumentNumber();
  report.hostInstrumentNumber = sd.instrumentNumber();
  report.instrumentId = textAt(header, tsh::kInstrumentId, tsh::kInstrumentIdLength);
  report.channelCount = sd.channelCount();
  for (std::int32_t channel = 1; channel <= zarn_head::kChannels; ++channel) {
    // Channels count from 1, the array from 0.
    report.channels[channel - 1] = reportChannel(sd, header, channel);
  }
  report.latitude = sd.latitude();
  report.longitude = sd.longitude();
  report.latitudeDegMin = float64At(header, tsh::kLatitude);
  report.longitudeDegMin = float64At(header, tsh::kLongitude);
  report.elevation = sd.elevation();
  report.hostElevation = float32At(header, tsh::kElevation);
  report.comment = textAt(header, tsh::kComment, tsh::kCommentLength);
  describeStoredComment(sd, report);
  report.fileSize = facts.fileSize;
  report.dataOffset = facts.dataOffset;
  report.recordCount = facts.recordCount;
  report.ignoredBytes = facts.ignoredBytes;
  // 3000 records at 100 samples a second last 30 seconds. Without a usable rate durationSeconds
  // keeps its initial value.
  if (const auto rate = usableSampleRate(report.sampleRate)) {
    report.durationSeconds = facts.recordCount / *rate;
  }
  return report;
}

}  // namespace zarn::sdtool
