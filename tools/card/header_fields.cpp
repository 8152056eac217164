/*
 * Prints a header as a table, one line a field. Small helpers each read one kind of value at a
 * byte offset and turn it into text, and line() sets the columns. writeHeaderFields calls them in
 * the order of the listing, with channelText joining all fields of a descriptor into a single
 * line. Nothing is interpreted or checked against other fields, so odd values show as they are
 * stored.
 */
#include "card/header_fields.h"

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <span>
#include <string>

#include "bytes/codec.h"
#include "common/display_text.h"
#include "tsheader/channel_descriptor.h"

namespace zarn::sdtool {
namespace {

namespace tsh = time_series_header;
namespace cd = channel_descriptor;

// The low half comes first in the header. Both halves pass through uint32_t, since a negative low
// half would otherwise spread its sign over the high one: low FFFFFFFF and high 1 give 1FFFFFFFF.
std::uint64_t bits64At(const TimeSeriesHeader& header, std::int32_t offset) {
  const auto low = static_cast<std::uint32_t>(getInt32(header, offset));
  const auto high = static_cast<std::uint32_t>(getInt32(header, offset + 4));
  return std::uint64_t{high} << 32 | low;
}

// Text beyond 63 characters is cut off, so this is for numbers and short columns only. The values
// must match the format exactly, as printf converts nothing.
std::string formatted(const char* format, auto... values) {
  char text[64];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

std::string int16Text(const TimeSeriesHeader& h, std::int32_t at) {
  return std::to_string(getInt16(h, at));
}
std::string int32Text(const TimeSeriesHeader& h, std::int32_t at) {
  return std::to_string(getInt32(h, at));
}
std::string int64Text(const TimeSeriesHeader& h, std::int32_t at) {
  return std::to_string(static_cast<std::int64_t>(bits64At(h, at)));
}
// Nine significant digits are enough to read the same float back, and seventeen in float64Text do
// so for a double.
std::string float32Text(const TimeSeriesHeader& h, std::int32_t at) {
  return formatted("%.9g", static_cast<double>(std::bit_cast<float>(getInt32(h, at))));
}
std::string float64Text(const TimeSeriesHeader& h, std::int32_t at) {
  return formatted("%.17g", std::bit_cast<double>(bits64At(h, at)));
}
// The offset and length must lie within the header, since subspan does not check them.
std::string textText(const TimeSeriesHeader& h, std::int32_t at, std::int32_t length) {
  return '"' +
         displayText(std::span<const std::uint8_t>{h}.subspan(static_cast<std::size_t>(at),
                                                              static_cast<std::size_t>(length))) +
         '"';
}
// The low 16 bits are the numerator and the next 15 the denominator: 00030002 prints as
// "0x00030002 (2/3)". The top bit is left out of the fraction and shows only in the hexadecimal
// value.
std::string gainText(const TimeSeriesHeader& h, std::int32_t at) {
  const auto packed = static_cast<std::uint32_t>(getInt32(h, at));
  return formatted("0x%08" PRIX32 " (%" PRIu32 "/%" PRIu32 ")", packed, packed & 0xFFFFu,
                   packed >> 16 & 0x7FFFu);
}

// The value is streamed on its own and not through formatted(), whose buffer would cut a long
// comment or channel line.
void line(std::ostream& out, std::int32_t offset, const char* field, const std::string& value) {
  out << formatted("%-6d  %-14s ", offset, field) << value << '\n';
}

// `base` is where the descriptor starts in the header; the cd offsets count from there.
std::string channelText(const TimeSeriesHeader& h, std::int32_t base) {
  return "active " + int16Text(h, base + cd::kActive) + ", kind " + int16Text(h, base + cd::kKind) +
         ", component " + int16Text(h, base + cd::kComponent) + ", hostFloat6 " +
         float32Text(h, base + cd::kHostFloat6) + ", channelNumber " +
         textText(h, base + cd::kChannelNumber, cd::kChannelNumberLength) + ", name " +
         textText(h, base + cd::kName, cd::kNameLength) + ", gain " +
         gainText(h, base + cd::kGain) + ", hostFloat38 " + float32Text(h, base + cd::kHostFloat38);
}

}  // namespace

void writeHeaderFields(std::ostream& out, const TimeSeriesHeader& h) {
  out << "offset  field          value\n";
  line(out, tsh::kTag, "tag", textText(h, tsh::kTag, tsh::kTagLength));
  line(out, tsh::kChannelCount, "channelCount", int16Text(h, tsh::kChannelCount));
  line(out, tsh::kHostShort10, "hostShort10", int16Text(h, tsh::kHostShort10));
  line(out, tsh::kHostInt12, "hostInt12", int32Text(h, tsh::kHostInt12));
  line(out, tsh::kSampleRate, "sampleRate", float64Text(h, tsh::kSampleRate));
  line(out, tsh::kStartTime, "startTime", int32Text(h, tsh::kStartTime));
  line(out, tsh::kHostInt28, "hostInt28", int32Text(h, tsh::kHostInt28));
  line(out, tsh::kSampleCount, "sampleCount", int64Text(h, tsh::kSampleCount));
  line(out, tsh::kHostShort58, "hostShort58", int16Text(h, tsh::kHostShort58));
  line(out, tsh::kHostShort60, "hostShort60", int16Text(h, tsh::kHostShort60));
  line(out, tsh::kInstrumentId, "instrumentId",
       textText(h, tsh::kInstrumentId, tsh::kInstrumentIdLength));
  // Channels are numbered from 1, and every slot is listed whatever channelCount says.
  for (std::int32_t channel = 1; channel <= tsh::kChannelSlots; ++channel) {
    const std::int32_t base = tsh::channelOffset(channel);
    line(out, base, ("channel " + std::to_string(channel)).c_str(), channelText(h, base));
  }
  line(out, tsh::kHostInt952, "hostInt952", int32Text(h, tsh::kHostInt952));
  line(out, tsh::kLatitude, "latitude", float64Text(h, tsh::kLatitude));
  line(out, tsh::kLongitude, "longitude", float64Text(h, tsh::kLongitude));
  line(out, tsh::kElevation, "elevation", float32Text(h, tsh::kElevation));
  line(out, tsh::kHostInt976, "hostInt976", int32Text(h, tsh::kHostInt976));
  line(out, tsh::kHostFloat980, "hostFloat980", float32Text(h, tsh::kHostFloat980));
  line(out, tsh::kComment, "comment", textText(h, tsh::kComment, tsh::kCommentLength));
  line(out, tsh::kTrailer, "trailer", textText(h, tsh::kTrailer, tsh::kTrailerLength));
}

}  // namespace zarn::sdtool
