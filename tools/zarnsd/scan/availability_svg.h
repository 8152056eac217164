// The data-availability picture of a card: one row per instrument, a bar for each imported
// recording, gaps and overlaps marked in colours of their own, a UTC time axis ticked in
// seconds to years as the span demands.
#pragma once

#include <cstdint>
#include <ostream>

#include "card/card_inventory.h"

namespace zarn::sdtool {

struct AvailabilityLayout {
  std::int32_t width = 1200;  // pixels, the whole picture
  std::int32_t rowHeight = 34;
};

// Element classes a reader can rely on: `recording` (one rect per imported recording with an
// end time; consecutive ones of a row alternate between two blues, and one inside another or
// duplicating one is also `inside`, drawn narrower and darker), `gap`, `overlap`, `tick`,
// `suspect` (a recording whose time is suspect: a mark beside the axis, before or after it,
// the axis spanning the instrument's other recordings only) and `instrument` labels. Bars and marks
// are at least one pixel wide (gaps and overlaps two), so a short one still shows. Paths in
// tooltips show bytes that are not UTF-8 as \xNN.
void writeAvailabilitySvg(std::ostream& out, const CardInventory& inventory,
                          const AvailabilityLayout& layout);

}  // namespace zarn::sdtool
