// Building the time-series header of a recording from its SD header.
#pragma once

#include <cstdint>

#include "sdfile/zarn02_head.h"
#include "tsheader/time_series_header.h"

namespace zarn {

// Resets the header and writes every field an SD header gives, startTime included (a
// negative one as 0).
void populateHeader(const ZARN02_HEAD& sd, TimeSeriesHeaderBytes header);

// The start time the host receives for a recording: the stored one, a negative one as 0,
// as the host takes no start before 0.
std::int32_t hostStartTime(const ZARN02_HEAD& sd);

// The field known only once the file is measured: sampleCount, the number of whole records.
void completeHeader(TimeSeriesHeaderBytes header, std::int32_t sampleCount);

// The time-series header the import hands the host for a recording of `recordCount` whole
// records: populated from its SD header, then completed.
void buildTimeSeriesHeader(const ZARN02_HEAD& sd, std::int32_t recordCount,
                           TimeSeriesHeaderBytes header);

// Signed decimal degrees to signed DDDMM.mmmm. NaN and infinities are returned unchanged;
// finite values of 2^31 degrees and more are truncated in float64 like all others.
double degreesToDegMin(double degrees);

struct Ratio {
  std::int32_t numerator = 0;
  std::int32_t denominator = 0;
};

// Continued-fraction convergent of x > 0 within 1e-7 x, at most 1001 terms. Terms and
// convergents stay inside 32 bits: a first term beyond that gives (2^31 - 1) / 1, and a later
// term that would leave the range ends the expansion with the convergent before it. An x that
// is not a finite positive number gives 1/1.
Ratio approximateRatio(double x);

// A gain as the packed ratio of a ChannelDescriptor. Values of -0.000001 and less stand for
// the reciprocal of their magnitude. NaN and infinite gains give the default 1/1; gains of
// 2^31 and more end, like 32767, with numerator 16383 and denominator 0.
std::int32_t encodeRatio(float gain);

}  // namespace zarn
