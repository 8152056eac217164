// `zarnsd report`: the one page of a card, made from the same inventory as scan, the same
// availability picture, and the quality and day plots of every channel-day from the
// plug-in's samples.
#pragma once

#include <cstdint>
#include <string>

#include "zarnsd/card_inputs.h"

namespace zarn::sdtool {

struct ReportOptions {
  CardInputs inputs;
  std::string output;  // "-": standard output
  bool replaceExisting = false;
  std::int32_t plotColumns = 360;  // a day plot's line, in the page
  std::string title;               // empty: "Report of " and the paths
  std::string madeBy;              // the program and its version, for the page
};

// The exit status: 1 when a file would not import or nothing was found, as for scan.
int writeReport(const ReportOptions& options);

}  // namespace zarn::sdtool
