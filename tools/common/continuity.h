// When one run of samples continues another: it starts within a tolerance of the time the
// other's next sample would have, by default half a sample period. The one rule for the
// recordings of a card, the traces of a day file and the records read back from one, decided
// in one unit, nanoseconds.
#pragma once

#include "common/time.h"

namespace zarn::sdtool {

enum class Joint { continues, gap, overlap };

// `step`: the next run's start minus the time the previous run's next sample would have.
// A step of exactly the tolerance, either way, continues.
Joint jointOf(Nanoseconds step, Nanoseconds tolerance);

// Half a sample period at `sampleRate` (positive), rounded to the nanosecond and capped at
// 10^18 ns (about 31 years, for rates below 5e-10 Hz), so that a time plus a tolerance stays
// inside int64.
Nanoseconds halfSamplePeriod(double sampleRate);

// A tolerance given in seconds, capped the same way; NaN and negative ones count as 0.
Nanoseconds toleranceOfSeconds(double seconds);

// A difference of record times in nanoseconds, saturated at about +-292 years where the
// microseconds would not fit.
Nanoseconds stepOfMicroseconds(MicroTime step);

}  // namespace zarn::sdtool
