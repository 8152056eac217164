/*
 * Builds the default time series header in the caller's buffer and locates channel records inside
 * it. initTimeSeriesHeader zeroes everything, writes the header's own fields, then gives each slot
 * a default record and its number. headerChannel returns a view, not a copy, so writes through it
 * change the header itself.
 */
#include "tsheader/time_series_header.h"

#include <algorithm>

#include "bytes/codec.h"
#include "bytes/fixed_text.h"

namespace zarn {

namespace tsh = time_series_header;

ChannelDescriptorBytes headerChannel(TimeSeriesHeaderBytes header, std::int32_t channel) {
  // An out-of-range channel lands on the nearest slot: 0 gives the first, 17 the sixteenth.
  const std::int32_t slot = std::clamp(channel, std::int32_t{1}, tsh::kChannelSlots);
  // Inside the header: the 16th record ends at 952.
  return header.subspan(static_cast<std::size_t>(tsh::channelOffset(slot)))
      .first<channel_descriptor::kSize>();
}

void initHeaderChannel(TimeSeriesHeaderBytes header, std::int32_t channel) {
  // Checked here because headerChannel would clamp, and channel 0 would then reset slot 1.
  if (channel < 1 || channel > tsh::kChannelSlots) {
    return;
  }
  initChannelDescriptor(headerChannel(header, channel));
}

void initTimeSeriesHeader(TimeSeriesHeaderBytes header) {
  namespace cd = channel_descriptor;
  std::fill(header.begin(), header.end(), std::uint8_t{0});
  putText<tsh::kTag, tsh::kTagLength>(header, tsh::kDefaultTag);
  putText<tsh::kTrailer, tsh::kTrailerLength>(header, tsh::kTrailerText);
  putInt16<tsh::kHostShort10>(header, tsh::kDefaultHostShort10);
  putFloat64<tsh::kSampleRate>(header, tsh::kDefaultSampleRate);
  putInt32<tsh::kHostInt12>(header, 0);
  putInt16<tsh::kHostShort58>(header, 0);
  putInt16<tsh::kHostShort60>(header, 0);
  putText<tsh::kInstrumentId, tsh::kInstrumentIdLength>(header, tsh::kDefaultInstrumentId);
  putFloat32<tsh::kHostFloat980>(header, tsh::kDefaultHostFloat980);
  for (std::int32_t channel = 1; channel <= tsh::kChannelSlots; ++channel) {
    const ChannelDescriptorBytes record = headerChannel(header, channel);
    initChannelDescriptor(record);
    // Has to follow initChannelDescriptor, which zeroes these four bytes.
    putText<cd::kChannelNumber, cd::kChannelNumberLength>(record,
                                                          trimmedIntText(intToText(channel)));
  }
}

}  // namespace zarn
