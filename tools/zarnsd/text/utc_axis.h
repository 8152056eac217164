// A UTC time axis for the pictures: ticks at round UTC steps (milliseconds to decades), as
// many as fit the axis's width, each labelled to its step's precision and anchored so that
// the label stays inside the picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/time.h"

namespace zarn::sdtool {

// The span [first, last] drawn from x = left to x = right.
struct UtcAxis {
  Nanoseconds first = 0;
  Nanoseconds last = 0;
  double left = 0;
  double right = 0;
  double x(Nanoseconds time) const;
};

// A tick step: a fixed number of nanoseconds, or whole calendar months.
struct TickStep {
  Nanoseconds nanoseconds = 0;  // when not 0
  std::int32_t months = 0;      // when nanoseconds is 0
};

// The smallest step that puts at most `maxTicks` ticks on the span.
TickStep tickStepFor(Nanoseconds span, std::int32_t maxTicks);

struct UtcTick {
  Nanoseconds time = 0;
  double x = 0;
  std::string label;
  const char* anchor = "middle";  // the label's text-anchor: "start", "middle" or "end"
};

// The ticks on [first, last], ends included: one per kPixelsPerTick of the axis (at least
// two), on multiples of the step (from 1970 for fixed steps, from January for months). A
// label is centred on its tick, or ends or begins there where centred it would leave
// [0, pictureWidth].
std::vector<UtcTick> utcAxisTicks(const UtcAxis& axis, double pictureWidth);

inline constexpr double kPixelsPerTick = 110;

}  // namespace zarn::sdtool
