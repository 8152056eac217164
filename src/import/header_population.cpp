/*
 * Translates a recording's SD header into the time series header handed to the host.
 * populateHeader lays down the initial header, then the global fields, then all five channels, and
 * last the details of the channels actually recorded, each step writing over the one before. The
 * sample count is separate, through completeHeader, so a header can be filled before the count is
 * known. The numeric helpers convert coordinates and turn a gain into a packed fraction.
 */
#include "import/header_population.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "bytes/codec.h"
#include "bytes/fixed_text.h"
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
// Read together with the kinds: channel 4 is kind 1, component 1, and channel 5 is kind 1,
// component 2.
constexpr std::int16_t kChannelComponent[5] = {1, 2, 3, 1, 2};

// A view, not a copy: it is valid only as long as the bytes behind it.
std::string_view asText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Up to the first zero byte; a comment without one yields only its first byte.
std::string_view commentText(const ZARN02_HEAD& sd) {
  const auto comment = sd.comment();
  for (std::size_t i = 0; i < comment.size(); ++i) {
    if (comment[i] == 0) {
      // A comment that starts with a zero byte gives an empty text, hence a blank field.
      return asText(comment.first(i));
    }
  }
  return asText(comment.first(1));
}

// A float copied unchanged is copied as its stored bytes, so that NaN payloads survive.
std::span<const std::uint8_t, 4> storedFloat32(const ZARN02_HEAD& sd, std::int32_t sdOffset) {
  // Passing the value as a float could alter it: on 32-bit x86, loading a signalling NaN into the
  // x87 unit makes it quiet.
  return std::span<const std::uint8_t>{sd.bytes}
      .subspan(static_cast<std::size_t>(sdOffset))
      .first<4>();
}

void populateGlobalFields(const ZARN02_HEAD& sd, TimeSeriesHeaderBytes header) {
  putText<tsh::kTag, tsh::kTagLength>(header, tsh::kImportTag);
  putInt32<tsh::kStartTime>(header, hostStartTime(sd));
  putInt32<tsh::kHostInt28>(header, 0);
  putInt16<tsh::kChannelCount>(header, sd.channelCount());
  putFloat64<tsh::kSampleRate>(header, static_cast<double>(sd.sampleRate()));
  putInt16<tsh::kHostShort58>(header, kHostShort58Value);
  putInt16<tsh::kHostShort60>(header, 0);
  // All 12 characters of the number's text, its blanks included, then 4 more blanks.
  const IntText instrumentId = intToText(sd.instrumentNumber());
  putText<tsh::kInstrumentId, tsh::kInstrumentIdLength>(
      header, std::string_view{instrumentId.data(), instrumentId.size()});
  putInt32<tsh::kHostInt952>(header, 0);
  putInt32<tsh::kHostInt976>(header, kHostInt976Value);
  putFloat64<tsh::kLatitude>(header, degreesToDegMin(static_cast<double>(sd.latitude())));
  putFloat64<tsh::kLongitude>(header, degreesToDegMin(static_cast<double>(sd.longitude())));
  putFloat32<tsh::kElevation>(header, sd.elevation() / kElevationDivisor);
  putFloat32<tsh::kHostFloat980>(header, kHostFloat980Value);
  putText<tsh::kComment, tsh::kCommentLength>(header, commentText(sd));
}

// `channel` counts from 1, while the tables above count from 0. This runs for all five channels,
// even when fewer are recorded.
void populateChannel(const ZARN02_HEAD& sd, ChannelDescriptorBytes record, std::int32_t channel) {
  putInt16<cd::kActive>(record, -1);
  putInt16<cd::kKind>(record, kChannelKind[channel - 1]);
  putInt16<cd::kComponent>(record, kChannelComponent[channel - 1]);
  putInt32<cd::kGain>(record, encodeRatio(sd.channelGain(channel)));
  putBytes<cd::kHostFloat38, 4>(
      record,
      storedFloat32(sd, zarn_head::channelFloatOffset(zarn_head::kChannelFloat38, channel)));
}

void populateRecordedChannel(const ZARN02_HEAD& sd, ChannelDescriptorBytes record,
                             std::int32_t channel) {
  if (channel == 4) {
    putBytes<cd::kHostFloat6, 4>(record, storedFloat32(sd, zarn_head::kChannel4Float6));
  } else if (channel == 5) {
    putBytes<cd::kHostFloat6, 4>(record, storedFloat32(sd, zarn_head::kChannel5Float6));
  }
  const auto name = sd.channelName(channel);
  // A name starting with a zero byte is not written, so the field keeps what it already held.
  if (name[0] != 0) {
    putText<cd::kName, cd::kNameLength>(record, asText(name));
  }
}

}  // namespace

// A negative start time becomes 0.
std::int32_t hostStartTime(const ZARN02_HEAD& sd) {
  return sd.startTime() < 0 ? 0 : sd.startTime();
}

void populateHeader(const ZARN02_HEAD& sd, TimeSeriesHeaderBytes header) {
  // Has to come first, since the steps below set only some fields and rely on the rest being
  // initialised.
  initTimeSeriesHeader(header);
  populateGlobalFields(sd, header);
  for (std::int32_t channel = 1; channel <= zarn_head::kChannels; ++channel) {
    populateChannel(sd, headerChannel(header, channel), channel);
  }
  // The import only accepts five channels; the bound keeps any other count inside the SD
  // header's five name slots.
  const std::int32_t recorded =
      sd.channelCount() < zarn_head::kChannels ? sd.channelCount() : zarn_head::kChannels;
  // A count of 3 fills in channels 1 to 3; zero or a negative count skips the loop.
  for (std::int32_t channel = 1; channel <= recorded; ++channel) {
    populateRecordedChannel(sd, headerChannel(header, channel), channel);
  }
}

// Touches only the sample count, so it can be called again on a filled header.
void completeHeader(TimeSeriesHeaderBytes header, std::int32_t sampleCount) {
  putInt64<tsh::kSampleCount>(header, sampleCount);
}

void buildTimeSeriesHeader(const ZARN02_HEAD& sd, std::int32_t recordCount,
                           TimeSeriesHeaderBytes header) {
  populateHeader(sd, header);
  completeHeader(header, recordCount);
}

// Packs degrees and minutes into one number, degrees times 100 plus minutes: 12.5 gives 1200 + 30
// = 1230.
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
  // The sign goes on at the end, from the input: -0.5 has no whole degrees to carry it, yet gives
  // -30.
  return degrees < 0 ? -degMin : degMin;
}

// Expands x as a continued fraction and returns the first convergent within a relative error of
// 1e-7, or the last one that fits in int32. For 2.5 the terms are 2 and 2, giving 2/1 and then
// 5/2, which is exact. Zero, negative and non-finite input gives 1/1; a positive x too small for
// any int32 denominator gives 0/1.
Ratio approximateRatio(double x) {
  constexpr double kTermLimit = 2147483648.0;  // 2^31: the first term that no int32 holds
  constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
  if (!(x > 0.0) || !std::isfinite(x)) {
    return {1, 1};
  }
  // Inverted here because the loop starts by inverting again, so the first y is x itself.
  double remainder = 1.0 / x;
  const double tolerance = 0.0000001 * x;
  // The recurrence needs the two fractions before the first term, 0/1 and 1/0.
  std::int64_t h = 1, hPrevious = 0;
  std::int64_t k = 0, kPrevious = 1;
  for (std::int32_t term = 1; term <= 1001; ++term) {
    const double y = 1.0 / remainder;
    // Not (y < limit) also catches a NaN or infinite y from a zero remainder.
    if (!(y < kTermLimit)) {
      // At the first term x itself is too large and no convergent exists yet, so the largest value
      // is returned. Later, the previous convergent stands.
      if (term == 1) {
        return {static_cast<std::int32_t>(kInt32Max), 1};
      }
      break;
    }
    const auto t = static_cast<std::int64_t>(std::floor(y));
    // t, h and k are all below 2^31, so the products stay below 2^62 and cannot overflow before
    // the test.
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

// Packs a gain as a fraction: bit 31 set, denominator in bits 16 to 30, numerator in bits 0 to 15.
// A gain of -4 stands for 1/4, so the ratio is 1/4 and the result 0x80040001.
std::int32_t encodeRatio(float gain) {
  constexpr float kReciprocalBelow = -0.000001f;
  constexpr double kSmallest = 0.000001;
  constexpr std::int32_t kFieldLimit = 32767;
  float single = gain > kReciprocalBelow ? gain : -1.0f / gain;
  double x = static_cast<double>(single);
  // Catches a NaN, which fails the comparison above and passes through the division, and a zero or
  // tiny gain; all of them become 1.
  if (!std::isfinite(x) || x < kSmallest) {
    x = 1.0;
  }
  Ratio ratio = approximateRatio(x);
  // Afterwards both parts are at most 32766, so the denominator cannot reach the flag in bit 31.
  while (ratio.numerator >= kFieldLimit || ratio.denominator >= kFieldLimit) {
    ratio.numerator /= 2;
    ratio.denominator /= 2;
  }
  const std::uint32_t packed = 0x80000000u | static_cast<std::uint32_t>(ratio.denominator) << 16 |
                               (static_cast<std::uint32_t>(ratio.numerator) & 0xFFFFu);
  return static_cast<std::int32_t>(packed);
}

}  // namespace zarn
