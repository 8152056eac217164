// The inputs of the picture and report commands as the channel-day feed takes them: either
// archive roots or cards and recordings (each names its channels its own way), with what
// the inputs leave out said on stderr.
#pragma once

#include <string>

#include "card/card_walk.h"
#include "quality/envelope.h"
#include "zarnsd/card_inputs.h"
#include "zarnsd/quality/channel_day_feed.h"

namespace zarn::sdtool {

struct FeedInputs {
  ChannelDayFeed feed;
  CardWalk walk;        // cards
  std::string sources;  // "a card: 12 recordings", "an archive: ROOT (30 day files)"
  bool clean = true;    // nothing left out, every file imports
};

// Throws UsageError when archive roots and cards are mixed; refuses an output that would
// replace a recording (`output` "-" or empty: none).
FeedInputs readFeedInputs(const CardInputs& inputs, const std::string& output);

// The span an envelope of the inputs draws: for cards, the first sample to the latest end of
// `inventory` (taken with suspects set apart, so a recording stamped years off by a reset
// clock does not stretch the axis; its samples fall outside and are left out); for an
// archive, the UTC days of its day files.
quality::EnvelopeLayout envelopeSpan(const FeedInputs& read, const CardInventory& inventory,
                                     std::int32_t columns);

// The inventory of the inputs' recordings with suspects set apart, as scan takes it; empty
// for an archive.
CardInventory inventoryApart(const FeedInputs& read);

// The file name a channel-day's picture gets: I<instrument>-C<channel>-<YYYY-MM-DD>.svg for
// a card, <NET.STA.LOC.CHAN>-<YYYY-MM-DD>.svg for an archive.
std::string dayPlotFileName(const FeedChannel& channel, FeedSource source, std::int64_t day);

// "YYYY-MM-DD" of a day counted from 1970-01-01.
std::string dayText(std::int64_t day);

}  // namespace zarn::sdtool
