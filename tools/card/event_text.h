// The sentences that tell of a joint between two recordings of an instrument (a gap, an
// overlap, one inside another, a duplicate), said the same by every command that reports one.
#pragma once

#include <string>

#include "card/card_inventory.h"

namespace zarn::sdtool {

// "FROM to TO  LENGTH, N samples  after A, before B" for a gap, "... B starts before A ends"
// for an overlap, "B lies inside A", "B has the header and samples of A"; empty for an event
// of another kind.
std::string jointSentence(const CardInventory& inventory, const ContinuityEvent& event);

}  // namespace zarn::sdtool
