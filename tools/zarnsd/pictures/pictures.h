// `zarnsd dayplot` and `zarnsd envelope`: the day plots of cards or an archive, one SVG a
// channel-day in a folder, and the envelope of every channel over the whole span in one SVG.
#pragma once

#include <cstdint>
#include <string>

#include "zarnsd/card_inputs.h"

namespace zarn::sdtool {

struct DayPlotOptions {
  CardInputs inputs;
  std::string folder;  // made when absent
  bool replaceExisting = false;
  std::int32_t columns = 1200;  // a line's pixels
  std::int32_t lineMinutes = 60;
};

struct EnvelopeOptions {
  CardInputs inputs;
  std::string output;  // "-": standard output
  bool replaceExisting = false;
  std::int32_t columns = 1200;
};

// Both return the exit status: 1 when an input was left out or nothing was found.
int writeDayPlots(const DayPlotOptions& options);
int writeEnvelope(const EnvelopeOptions& options);

}  // namespace zarn::sdtool
