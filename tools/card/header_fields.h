// The TimeSeriesHeader field by field, as a reader of the host's format would list it.
#pragma once

#include <ostream>

#include "tsheader/time_series_header.h"

namespace zarn::sdtool {

// One line a field: offset, name, value. Channel descriptors take one line each; texts are
// quoted with trailing blanks and zero bytes dropped, other bytes outside printable ASCII
// as \xNN.
void writeHeaderFields(std::ostream& out, const TimeSeriesHeader& header);

}  // namespace zarn::sdtool
