// Recordings of a card whose time or position cannot be right for their instrument: a clock
// reset to a factory default between files of the real deployment, a position of 0, 0 or
// far from where the instrument stood for its other recordings.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "card/card_inventory.h"

namespace zarn::sdtool {

// Sets timeSuspect and positionSuspect of the imported recordings, instrument by instrument.
//
// Time: the instrument's recordings are grouped where more than a day separates one start
// from the data before it; the group with the most recordings is the main body. A group
// apart from it holding under a tenth of the recordings is suspect when it is a single
// recording, or when one of its names lies among the main body's names (a file F0100
// stamped 2020 between F0099 and F0101 of 2026). A deployment that began earlier, whose
// files are named before the rest, is no suspect.
//
// Position: against the median latitude and longitude of the instrument's recordings with a
// usable position (finite, within range, not 0, 0), one that is not usable or lies more
// than 0.1 degree (about 11 km) away in either coordinate is suspect. An instrument with no
// usable position has no suspects.
void markSuspects(std::vector<CardRecording>& recordings);

// Where an instrument stood over its recordings: the median latitude, longitude and
// elevation (each the lower middle value, one a header states) of its imported recordings that are
// neither suspect nor duplicates and have a usable position; none when it has no such recording.
struct InstrumentPosition {
  double latitude = 0;
  double longitude = 0;
  double elevation = 0;
};
std::optional<InstrumentPosition> instrumentPosition(const std::vector<CardRecording>& recordings,
                                                     std::int16_t instrument);

}  // namespace zarn::sdtool
