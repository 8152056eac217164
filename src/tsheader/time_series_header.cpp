#include "tsheader/time_series_header.h"

#include <algorithm>

#include "bytes/codec.h"
#include "tsheader/channel_descriptor.h"

namespace zarn {

void initHeaderChannel(TimeSeriesHeaderBytes header, std::int32_t channel) {
  namespace tsh = time_series_header;
  if (channel < 1 || channel > tsh::kChannelSlots) {
    return;
  }
  initChannelDescriptor(
      header.subspan(tsh::channelOffset(channel)).first<channel_descriptor::kSize>());
}

void initTimeSeriesHeader(TimeSeriesHeaderBytes header) {
  namespace tsh = time_series_header;
  std::fill(header.begin(), header.end(), std::uint8_t{0});
  const ByteSpan bytes{header};
  putText(bytes, tsh::kTag, tsh::kTagLength, tsh::kDefaultTag);
  putText(bytes, tsh::kTrailer, tsh::kTrailerLength, tsh::kTrailerText);
  putInt16(bytes, tsh::kHostShort10, tsh::kDefaultHostShort10);
  putFloat64(bytes, tsh::kSampleRate, tsh::kDefaultSampleRate);
  putInt32(bytes, tsh::kHostInt12, 0);
  putInt16(bytes, tsh::kHostShort58, 0);
  putInt16(bytes, tsh::kHostShort60, 0);
  putText(bytes, tsh::kInstrumentId, tsh::kInstrumentIdLength, tsh::kDefaultInstrumentId);
  putFloat32(bytes, tsh::kHostFloat980, tsh::kDefaultHostFloat980);
  for (std::int32_t channel = 1; channel <= tsh::kChannelSlots; ++channel) {
    initHeaderChannel(header, channel);
    putText(bytes, tsh::channelOffset(channel) + channel_descriptor::kChannelNumber,
            channel_descriptor::kChannelNumberLength, trimmedIntText(intToText(channel)));
  }
}

}  // namespace zarn
