// A card's samples, channel by channel, as the pictures and the report take them: every
// imported recording but the exact duplicates and those whose time is suspect, in time order per
// instrument, read block by block through the plug-in's kernels (the floats the host receives and
// the stored counts). Instruments are read on every core, each on one thread.
#pragma once

#include <vector>

#include "common/time.h"

#include "card/card_inventory.h"
#include "zarnsd/pictures/channel_pictures.h"

namespace zarn::sdtool {

// `done` is called for every channel-day as it is finished, never on two threads at once.
// Returns every channel's state at the end (its envelope, its runs left out), by
// instrument and channel.
// The inventory must be taken with InventoryOptions::setSuspectsApart.
// The span of the card's data, first sample to the latest end (suspect times apart), for a
// common envelope axis; [0, 1 ns) for a card without data.
quality::EnvelopeLayout cardSpan(const CardInventory& inventory, std::int32_t columns);

std::vector<ChannelState> readCardChannels(const CardInventory& inventory, const ChannelWork& work,
                                           const DayDone& done);

}  // namespace zarn::sdtool
