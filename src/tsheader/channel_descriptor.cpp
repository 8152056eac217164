/*
 * Fills one channel record with defaults, zeroing it first so that fields not written afterwards
 * stay zero; initTimeSeriesHeader adds the channel number later.
 */
#include "tsheader/channel_descriptor.h"

#include <algorithm>

#include "bytes/codec.h"

namespace zarn {

void initChannelDescriptor(ChannelDescriptorBytes record) {
  namespace cd = channel_descriptor;
  std::fill(record.begin(), record.end(), std::uint8_t{0});
  putInt32<cd::kGain>(record, cd::kDefaultGain);
  putInt16<cd::kActive>(record, 0);
  putInt16<cd::kKind>(record, cd::kDefaultKind);
  putInt16<cd::kComponent>(record, cd::kDefaultComponent);
  putFloat32<cd::kHostFloat6>(record, cd::kDefaultHostFloat6);
  putText<cd::kName, cd::kNameLength>(record, cd::kDefaultName);
}

}  // namespace zarn
