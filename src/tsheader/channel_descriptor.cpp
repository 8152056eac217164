#include "tsheader/channel_descriptor.h"

#include <algorithm>

#include "bytes/codec.h"

namespace zarn {

void initChannelDescriptor(ChannelDescriptorBytes record) {
  namespace cd = channel_descriptor;
  std::fill(record.begin(), record.end(), std::uint8_t{0});
  const ByteSpan bytes{record};
  putInt32(bytes, cd::kGain, cd::kDefaultGain);
  putInt16(bytes, cd::kActive, 0);
  putInt16(bytes, cd::kKind, cd::kDefaultKind);
  putInt16(bytes, cd::kComponent, cd::kDefaultComponent);
  putFloat32(bytes, cd::kHostFloat6, cd::kDefaultHostFloat6);
  putText(bytes, cd::kName, cd::kNameLength, cd::kDefaultName);
}

}  // namespace zarn
