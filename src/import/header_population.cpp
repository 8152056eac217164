#include "import/header_population.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "bytes/codec.h"
#include "tsheader/channel_descriptor.h"

namespace zarn {
namespace {

namespace tsh = time_series_header;
namespace cd = channel_descriptor;

constexpr std::int16_t kHostShort58Value = 32;
constexpr std::int32_t kHostInt976Value = 1;
constexpr float kHostFloat980Value = 1.0f;
constexpr float kElevationDivisor = 100.0f;
// kind and component of channels 1..5: three of the first kind, two of the second.
constexpr std::int16_t kChannelKind[5] = {2, 2, 2, 1, 1};
constexpr std::int16_t kChannelComponent[5] = {1, 2, 3, 1, 2};

std::string_view asText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Up to the first zero byte; a comment without one yields only its first byte.
std::string_view commentText(const ZARN02_HEAD& sd) {
  const auto comment = sd.comment();
  for (std::size_t i = 0; i < comment.size(); ++i) {
    if (comment[i] == 0) {
      return asText(comment.first(i));
    }
  }
  return asText(comment.first(1));
}

// A float copied unchanged is copied as its stored bytes, so that NaN payloads survive.
void copyFloat32(const ZARN02_HEAD& sd, std::int32_t sdOffset, ByteSpan header,
                 std::int32_t headerOffset) {
  putBytes(header, headerOffset, 4, std::span<const std::uint8_t>{sd.bytes}.subspan(sdOffset, 4));
}

void populateGlobalFields(const ZARN02_HEAD& sd, ByteSpan header) {
  putText(header, tsh::kTag, tsh::kTagLength, tsh::kImportTag);
  putInt32(header, tsh::kStartTime, sd.startTime());
  putInt32(header, tsh::kHostInt28, 0);
  putInt16(header, tsh::kChannelCount, sd.channelCount());
  putFloat64(header, tsh::kSampleRate, static_cast<double>(sd.sampleRate()));
  putInt16(header, tsh::kHostShort58, kHostShort58Value);
  putInt16(header, tsh::kHostShort60, 0);
  // All 12 characters of the number's text, its blanks included, then 4 more blanks.
  const IntText instrumentId = intToText(instrumentNumberOrDefault(sd.instrumentNumber()));
  putText(header, tsh::kInstrumentId, tsh::kInstrumentIdLength,
          std::string_view{instrumentId.data(), instrumentId.size()});
  putInt32(header, tsh::kHostInt952, 0);
  putInt32(header, tsh::kHostInt976, kHostInt976Value);
  putFloat64(header, tsh::kLatitude, degreesToDegMin(static_cast<double>(sd.latitude())));
  putFloat64(header, tsh::kLongitude, degreesToDegMin(static_cast<double>(sd.longitude())));
  putFloat32(header, tsh::kElevation, sd.elevation() / kElevationDivisor);
  putFloat32(header, tsh::kHostFloat980, kHostFloat980Value);
  putText(header, tsh::kComment, tsh::kCommentLength, commentText(sd));
}

void populateChannel(const ZARN02_HEAD& sd, ByteSpan header, std::int32_t channel) {
  const std::int32_t base = tsh::channelOffset(channel);
  putInt16(header, base + cd::kActive, -1);
  putInt16(header, base + cd::kKind, kChannelKind[channel - 1]);
  putInt16(header, base + cd::kComponent, kChannelComponent[channel - 1]);
  putInt32(header, base + cd::kGain, encodeRatio(sd.channelGain(channel)));
  copyFloat32(sd, zarn_head::channelFloatOffset(zarn_head::kChannelFloat38, channel), header,
              base + cd::kHostFloat38);
}

void populateRecordedChannel(const ZARN02_HEAD& sd, ByteSpan header, std::int32_t channel) {
  const std::int32_t base = tsh::channelOffset(channel);
  if (channel == 4) {
    copyFloat32(sd, zarn_head::kChannel4Float6, header, base + cd::kHostFloat6);
  } else if (channel == 5) {
    copyFloat32(sd, zarn_head::kChannel5Float6, header, base + cd::kHostFloat6);
  }
  const auto name = sd.channelName(channel);
  if (name[0] != 0) {
    putText(header, base + cd::kName, cd::kNameLength, asText(name));
  }
}

}  // namespace

std::int32_t populateHeader(const ZARN02_HEAD& sd, TimeSeriesHeaderBytes header) {
  initTimeSeriesHeader(header);
  const ByteSpan bytes{header};
  populateGlobalFields(sd, bytes);
  for (std::int32_t channel = 1; channel <= zarn_head::kChannels; ++channel) {
    populateChannel(sd, bytes, channel);
  }
  // The import only accepts five channels; the bound keeps any other count inside the SD
  // header's five name slots.
  const std::int32_t recorded =
      sd.channelCount() < zarn_head::kChannels ? sd.channelCount() : zarn_head::kChannels;
  for (std::int32_t channel = 1; channel <= recorded; ++channel) {
    populateRecordedChannel(sd, bytes, channel);
  }
  return sd.startTime();
}

void completeHeader(TimeSeriesHeaderBytes header, std::int32_t sdStartTime,
                    std::int32_t sampleCount) {
  const ByteSpan bytes{header};
  putInt32(bytes, tsh::kStartTime, sdStartTime < 0 ? 0 : sdStartTime);
  putInt64(bytes, tsh::kSampleCount, sampleCount);
}

double degreesToDegMin(double degrees) {
  if (!std::isfinite(degrees)) {
    return degrees;
  }
  const double magnitude = std::fabs(degrees);
  // trunc in float64 equals the 32-bit truncation wherever that is defined.
  const double wholeDegrees = std::trunc(magnitude);
  const double hundreds = 100.0 * wholeDegrees;
  const double minutes = (magnitude - wholeDegrees) * 60.0;
  const double degMin = hundreds + minutes;
  return degrees < 0 ? -degMin : degMin;
}

Ratio approximateRatio(double x) {
  constexpr double kTermLimit = 2147483648.0;  // 2^31: the first term that no int32 holds
  constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
  if (!(x > 0.0) || !std::isfinite(x)) {
    return {1, 1};
  }
  double remainder = 1.0 / x;
  const double tolerance = 0.0000001 * x;
  std::int64_t h = 1, hPrevious = 0;
  std::int64_t k = 0, kPrevious = 1;
  for (std::int32_t term = 1; term <= 1001; ++term) {
    const double y = 1.0 / remainder;
    // Not (y < limit) also catches a NaN or infinite y from a zero remainder.
    if (!(y < kTermLimit)) {
      if (term == 1) {
        return {static_cast<std::int32_t>(kInt32Max), 1};
      }
      break;
    }
    const auto t = static_cast<std::int64_t>(std::floor(y));
    const std::int64_t hNext = t * h + hPrevious;
    const std::int64_t kNext = t * k + kPrevious;
    if (hNext > kInt32Max || kNext > kInt32Max) {
      break;
    }
    hPrevious = h;
    h = hNext;
    kPrevious = k;
    k = kNext;
    remainder = y - static_cast<double>(t);
    if (std::fabs(x - static_cast<double>(h) / static_cast<double>(k)) < tolerance) {
      break;
    }
  }
  return {static_cast<std::int32_t>(h), static_cast<std::int32_t>(k)};
}

std::int32_t encodeRatio(float gain) {
  constexpr float kReciprocalBelow = -0.000001f;
  constexpr double kSmallest = 0.000001;
  constexpr std::int32_t kFieldLimit = 32767;
  float single = gain > kReciprocalBelow ? gain : -1.0f / gain;
  double x = static_cast<double>(single);
  if (!std::isfinite(x) || x < kSmallest) {
    x = 1.0;
  }
  Ratio ratio = approximateRatio(x);
  while (ratio.numerator >= kFieldLimit || ratio.denominator >= kFieldLimit) {
    ratio.numerator /= 2;
    ratio.denominator /= 2;
  }
  const std::uint32_t packed = 0x80000000u | static_cast<std::uint32_t>(ratio.denominator) << 16 |
                               (static_cast<std::uint32_t>(ratio.numerator) & 0xFFFFu);
  return static_cast<std::int32_t>(packed);
}

}  // namespace zarn
