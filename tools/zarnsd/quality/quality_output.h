// The quality figures of a feed as a text table, CSV or JSON: one row (object) per
// channel-day, the channel named as its source names it, every figure under its
// qualityFields() name with its unit.
#pragma once

#include <ostream>
#include <string>

#include "zarnsd/quality/channel_day_feed.h"
#include "zarnsd/quality/channel_day_figures.h"

namespace zarn::sdtool {

enum class QualityFormat { table, csv, json };

// Lines of what the source leaves out: how many archive days hold no counts (float32) or no
// host values (Steim-2). Empty for a card.
std::vector<std::string> missingSides(const FeedFigures& figures);

// `inputs` names what was read ("3 recordings", "archive ROOT") for the table's title and
// the JSON document.
void writeQuality(std::ostream& out, QualityFormat format, const ChannelDayFeed& feed,
                  const FeedFigures& figures, const std::string& inputs);

}  // namespace zarn::sdtool
