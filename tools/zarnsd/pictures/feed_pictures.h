// The day plots and envelopes of what the channel-day feed reads (cards or an archive),
// worked out on every core with memory for the pictures being drawn alone.
//
// A day file of an archive holds counts or host values, not both: one stored as counts
// (Steim-2) is drawn in counts, without clipped marks missing; one stored as floats is drawn
// in host values, and its clipped samples cannot be known (none are marked).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "quality/day_plot.h"
#include "quality/envelope.h"
#include "zarnsd/quality/channel_day_feed.h"

namespace zarn::sdtool {

// Called for each channel of each group with its finished plot, on the thread that drew it:
// several at once, groups in any order; the caller guards what the calls share.
using DayPlotDone =
    std::function<void(const FeedGroup& group, std::size_t channel, const quality::DayPlot& plot)>;

// The UTC days the feed's groups cover, first midnight to the midnight after the last day;
// [0, 1 ns) for an empty feed.
quality::EnvelopeLayout feedDays(const ChannelDayFeed& feed, std::int32_t columns);

struct ChannelEnvelope {
  std::string label;  // channelLabel of the channel
  quality::Envelope envelope;
};

struct PictureWork {
  bool dayPlots = false;
  quality::DayPlotLayout dayPlot;
  bool envelopes = false;
  quality::EnvelopeLayout envelopeSpan;
  unsigned threads = 0;  // 0: every core
};

// Reads each group once, on every core, drawing its channels' day plots (handed to `done`)
// and their share of each channel's envelope. Returns one envelope a channel (an
// instrument's channel, or an archive's stream) in the order the feed first names the
// channels; none without `work.envelopes`. The shares are joined in time order: a gap
// between one day's last samples and the next day's first is marked as within a day.
std::vector<ChannelEnvelope> drawPictures(const ChannelDayFeed& feed, const PictureWork& work,
                                          const DayPlotDone& done);

}  // namespace zarn::sdtool
