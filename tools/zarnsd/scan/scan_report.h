// `zarnsd scan`: a card's inventory, per-instrument continuity and summary, as text for
// people or as one JSON document for programs. Both carry the same content.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "card/card_inventory.h"
#include "card/card_walk.h"
#include "zarnsd/scan/scan_quality.h"

namespace zarn::sdtool {

struct CardScan {
  CardWalk walk;
  InventoryOptions options;
  CardInventory inventory;
  // scan --quality: what the samples show of each instrument's channels.
  bool withQuality = false;
  std::vector<InstrumentQualitySummary> quality;
};

struct CardSummary {
  std::int64_t recordings = 0;
  std::int64_t imported = 0;
  std::int64_t refused = 0;
  std::int64_t unreadable = 0;
  std::int64_t truncated = 0;
  std::int64_t duplicates = 0;
  std::int64_t instruments = 0;
  std::int64_t gaps = 0;
  std::int64_t overlaps = 0;
  std::int64_t suspectTime = 0;  // recordings whose time is suspect (events of that kind)
  std::int64_t suspectPosition = 0;
  std::optional<Nanoseconds> firstSample;
  std::optional<Nanoseconds> endOfData;
  Nanoseconds gapTime = 0;
  // Data time over the sum of the instruments' spans; none when every span is empty.
  std::optional<double> coveragePercent;
};

CardSummary summarize(const CardInventory& inventory);

// A recording's line of the inventory, the names of its columns, and the words of an event
// of the continuity, as scan shows them.
const std::vector<std::string>& inventoryHeader();
std::vector<std::string> inventoryRow(const CardRecording& recording);
std::string eventText(const CardInventory& inventory, const ContinuityEvent& event);

void writeScanText(std::ostream& out, const CardScan& scan);

nlohmann::ordered_json scanJson(const CardScan& scan);

// True when every recording imports and every folder could be searched.
bool scanIsClean(const CardScan& scan);

}  // namespace zarn::sdtool
