// `zarnsd dayplot` and `zarnsd envelope`: a card's day plots, one SVG a channel-day in a
// folder, and the envelope of every channel over the card's whole span in one SVG.
#pragma once

#include <cstdint>
#include <string>

#include "zarnsd/card_inputs.h"

namespace zarn::sdtool {

struct DayPlotOptions {
  CardInputs inputs;
  std::string folder;  // created when absent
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

// The file name of a channel-day's plot: I<instrument>-C<channel>-<YYYY-MM-DD>.svg.
std::string dayPlotFileName(std::int16_t instrument, std::int32_t channel, std::int64_t day);

// "YYYY-MM-DD" of a day counted from 1970-01-01.
std::string dayText(std::int64_t day);

// Both return the exit status: 1 when a file would not import or nothing was found.
int writeDayPlots(const DayPlotOptions& options);
int writeEnvelope(const EnvelopeOptions& options);

}  // namespace zarn::sdtool
