// `zarnsd plot`: the five channels stacked on one time axis as SVG, each pixel column
// showing the least and greatest value of the samples that fall into it.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "card/header_report.h"
#include "card/sd_recording.h"

namespace zarn::sdtool {

struct ColumnRange {
  float least = std::numeric_limits<float>::infinity();
  float greatest = -std::numeric_limits<float>::infinity();
  bool empty() const { return least > greatest; }
};

// Record r of N falls into column r x columns / N (integer division), so every column gets
// at least one record; NaN and infinite samples, which have no place on an axis, are left out.
struct Envelope {
  std::int64_t records = 0;
  std::int32_t columns = 0;
  std::array<std::vector<ColumnRange>, zarn_head::kChannels> channels;
};

Envelope decimate(const RecordingFacts& facts, std::int32_t columns);

struct PlotLayout {
  std::int32_t width = 1200;         // pixels, the whole picture
  std::int32_t channelHeight = 120;  // pixels a channel
};

void writeSvg(std::ostream& out, const HeaderReport& report, const Envelope& envelope,
              const PlotLayout& layout);

struct PlotOptions {
  std::string input;
  std::string output;  // "-": standard output
  bool replaceExisting = false;
  PlotLayout layout;
};

void plotRecording(const PlotOptions& options);

// Left margin for labels; the traces take the rest of the width.
inline constexpr std::int32_t kPlotLeftMargin = 110;
inline constexpr std::int32_t kPlotRightMargin = 20;

}  // namespace zarn::sdtool
