/*
 * Turns a time span into labelled ticks. utcAxisTicks derives a tick limit from the axis width,
 * tickStepFor picks a step for it, tickTimes lists the step's multiples within the span, and
 * tickLabel and labelAnchor finish each tick. Fixed steps and calendar months take separate paths
 * throughout, because months differ in length; a step whose nanoseconds are 0 is one of months.
 */
#include "zarnsd/text/utc_axis.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "zarnsd/text/svg_text.h"

namespace zarn::sdtool {
namespace {

constexpr Nanoseconds kMillisecond = 1'000'000;
constexpr Nanoseconds kSecond = kNanosecondsPerSecond;
constexpr Nanoseconds kMinute = 60 * kSecond;
constexpr Nanoseconds kHour = 60 * kMinute;
constexpr Nanoseconds kDay = kSecondsPerDay * kSecond;

// Steps a reader of a clock counts in: fractions, seconds, minutes, hours, days, a week.
constexpr std::array<Nanoseconds, 29> kFixedSteps{kMillisecond,
                                                  2 * kMillisecond,
                                                  5 * kMillisecond,
                                                  10 * kMillisecond,
                                                  20 * kMillisecond,
                                                  50 * kMillisecond,
                                                  100 * kMillisecond,
                                                  200 * kMillisecond,
                                                  500 * kMillisecond,
                                                  kSecond,
                                                  2 * kSecond,
                                                  5 * kSecond,
                                                  10 * kSecond,
                                                  15 * kSecond,
                                                  30 * kSecond,
                                                  kMinute,
                                                  2 * kMinute,
                                                  5 * kMinute,
                                                  10 * kMinute,
                                                  15 * kMinute,
                                                  30 * kMinute,
                                                  kHour,
                                                  2 * kHour,
                                                  3 * kHour,
                                                  6 * kHour,
                                                  12 * kHour,
                                                  kDay,
                                                  2 * kDay,
                                                  7 * kDay};
constexpr std::array<std::int32_t, 9> kMonthSteps{1, 2, 3, 6, 12, 24, 60, 120, 600};

// "HH:MM:SS" and the step's decimals of the second.
std::string clockWithFraction(Nanoseconds time, const std::string& text, Nanoseconds step) {
  // A step of 200 ms needs one decimal, 20 ms two and 5 ms three.
  const int decimals = step >= 100 * kMillisecond ? 1 : step >= 10 * kMillisecond ? 2 : 3;
  Nanoseconds unit = kSecond;
  for (int d = 0; d < decimals; ++d) {
    unit /= 10;
  }
  // Flooring keeps the remainder positive before 1970 too. At 1.25 s with a step of 50 ms the unit
  // is 10 ms, so 250 ms give 25.
  const Nanoseconds fraction = (time - floorDivide(time, kSecond) * kSecond) / unit;
  std::string digits = std::to_string(fraction);
  // Restores leading zeros: 50 ms counted in units of 10 ms is 5 and must read "05".
  digits.insert(0, static_cast<std::size_t>(decimals) - digits.size(), '0');
  return text.substr(11, 8) + "." + digits;
}

// The label to the step's precision; below an hour, a tick at midnight shows the date.
std::string tickLabel(Nanoseconds time, const TickStep& step) {
  const std::string text = utcTimeText(time);  // YYYY-MM-DDTHH:MM:SS...Z
  // The month steps must be tested first: their nanoseconds are 0, which would pass the whole-day
  // test below. Steps of 12 months or more fall on January, so the year is enough.
  if (step.months >= 12) {
    return text.substr(0, 4);
  }
  if (step.months > 0) {
    return text.substr(0, 7);
  }
  if (step.nanoseconds % kDay == 0) {
    return text.substr(0, 10);
  }
  if (step.nanoseconds >= kHour) {
    return text.substr(5, 5) + " " + text.substr(11, 5);
  }
  if (floorDivide(time, kDay) * kDay == time) {
    return text.substr(5, 5);
  }
  if (step.nanoseconds >= kMinute) {
    return text.substr(11, 5);
  }
  if (step.nanoseconds >= kSecond) {
    return text.substr(11, 8);
  }
  return clockWithFraction(time, text, step.nanoseconds);
}

std::vector<Nanoseconds> tickTimes(const UtcAxis& axis, const TickStep& step) {
  std::vector<Nanoseconds> ticks;
  if (step.nanoseconds > 0) {
    // Rounds down to a multiple of the step, then moves up one if that lies before the axis. From
    // 7 s with a step of 5 s, 5 becomes 10.
    Nanoseconds t = floorDivide(axis.first, step.nanoseconds) * step.nanoseconds;
    for (t += t < axis.first ? step.nanoseconds : 0; t <= axis.last; t += step.nanoseconds) {
      ticks.push_back(t);
    }
    return ticks;
  }
  const CivilDate start = civilDateOf(axis.first);
  // Months are counted from year 0 with January as 0, so that steps may cross years. March 2024 is
  // 24290; rounded up to a step of 6 it becomes 24294, July 2024.
  std::int64_t month = start.year * 12 + (start.month - 1);
  month = floorDivide(month + step.months - 1, step.months) * step.months;
  for (;; month += step.months) {
    // Safe casts: month % 12 lies in 0..11 after the floor division.
    const CivilDate date{floorDivide(month, 12),
                         static_cast<unsigned>(month - floorDivide(month, 12) * 12 + 1), 1};
    const Nanoseconds t = timeOfDate(date);
    if (t > axis.last) {
      return ticks;
    }
    // The first candidate can be too early: an axis from 15 March with a step of one month begins
    // at 1 March.
    if (t >= axis.first) {
      ticks.push_back(t);
    }
  }
}

// In a picture 600 wide, "12:30" is taken as 38.5 wide, so a tick at 590 gets "end" and one at 10
// gets "start". The right edge is tested first and wins when the label fits on neither side.
const char* labelAnchor(double x, std::string_view label, double pictureWidth) {
  const double half = textWidthBound(label) / 2;
  if (x + half > pictureWidth) {
    return "end";
  }
  return x - half < 0 ? "start" : "middle";
}

}  // namespace

// An axis of no length puts every time at its left end instead of dividing by zero.
double UtcAxis::x(Nanoseconds time) const {
  const double span = static_cast<double>(last - first);
  return left + (span > 0 ? static_cast<double>(time - first) / span * (right - left) : 0.0);
}

// Takes the first step that fits, so both tables must stay in ascending order. For an hour and a
// limit of 5, steps of 10 minutes give 6 and are passed over; 15 minutes give 4.
TickStep tickStepFor(Nanoseconds span, std::int32_t maxTicks) {
  const double length = static_cast<double>(span);
  for (Nanoseconds step : kFixedSteps) {
    if (length / static_cast<double>(step) <= maxTicks) {
      return {step, 0};
    }
  }
  // The mean month serves only to choose a step; the ticks themselves come from the calendar.
  constexpr double kMonth = 30.44 * static_cast<double>(kDay);
  for (std::int32_t step : kMonthSteps) {
    if (length / (step * kMonth) <= maxTicks) {
      return {0, step};
    }
  }
  // For spans too long for every step the coarsest is used, even if the limit is exceeded.
  return {0, kMonthSteps.back()};
}

std::vector<UtcTick> utcAxisTicks(const UtcAxis& axis, double pictureWidth) {
  std::vector<UtcTick> ticks;
  // A reversed span has no ticks, while one of a single instant goes on and may have one.
  if (axis.last < axis.first) {
    return ticks;
  }
  // An axis 880 wide gets a limit of 8; the floor of 2 keeps a narrow one from ending up with a
  // limit of 0.
  const auto maxTicks =
      static_cast<std::int32_t>(std::max(2.0, (axis.right - axis.left) / kPixelsPerTick));
  const TickStep step = tickStepFor(axis.last - axis.first, maxTicks);
  for (Nanoseconds t : tickTimes(axis, step)) {
    UtcTick tick{t, axis.x(t), tickLabel(t, step), "middle"};
    tick.anchor = labelAnchor(tick.x, tick.label, pictureWidth);
    ticks.push_back(std::move(tick));
  }
  return ticks;
}

}  // namespace zarn::sdtool
