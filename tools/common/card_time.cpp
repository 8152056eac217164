/*
 * Turns nanosecond times and lengths into text, seconds as a double, and UTC dates. Times are
 * floored to whole seconds before the date is taken, while lengths are split into sign and
 * magnitude. Both get their decimals from the same helper, which expects a remainder that is not
 * negative.
 */
#include "common/card_time.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "common/calendar.h"
#include "common/display_text.h"

namespace zarn::sdtool {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// ".5", ".000001" or "" for a nanosecond remainder 0 .. 999999999.
std::string fraction(std::int64_t nanoseconds) {
  // Zero has to leave here: the trimming loop below stops at a nonzero digit, and without one it
  // would leave a bare point.
  if (nanoseconds == 0) {
    return "";
  }
  std::array<char, 16> digits{};
  std::snprintf(digits.data(), digits.size(), ".%09lld", static_cast<long long>(nanoseconds));
  std::string text = digits.data();
  while (text.back() == '0') {
    text.pop_back();
  }
  return text;
}

}  // namespace

std::string utcTimeText(Nanoseconds time) {
  // Flooring keeps the remainder in 0 .. 999999999: -500000000 ns is second -1 plus .5, shown as
  // 1969-12-31T23:59:59.5Z.
  const std::int64_t seconds = floorDivide(time, kNanosecondsPerSecond);
  const std::string whole = utcDateTime(seconds);  // ends in "Z"
  return whole.substr(0, whole.size() - 1) + fraction(time - seconds * kNanosecondsPerSecond) + "Z";
}

std::string secondsText(Nanoseconds length) {
  const bool negative = length < 0;
  // A length is a difference of two times on the axis, far from the int64 limits.
  const std::int64_t magnitude = negative ? -length : length;
  return (negative ? "-" : "") + std::to_string(magnitude / kNanosecondsPerSecond) +
         fraction(magnitude % kNanosecondsPerSecond);
}

std::string lengthText(Nanoseconds length) {
  const std::string exact = secondsText(length) + " s";
  const std::int64_t seconds = (length < 0 ? -length : length) / kNanosecondsPerSecond;
  if (seconds < 60) {
    return exact;
  }
  const std::array<std::pair<std::int64_t, const char*>, 4> units{
      {{kSecondsPerDay, "d"}, {3600, "h"}, {60, "min"}, {1, "s"}}};
  std::string rough;
  int shown = 0;
  std::int64_t left = seconds;
  for (const auto& [size, name] : units) {
    const std::int64_t count = left / size;
    left %= size;
    // Once a unit is shown, the next one uses up the second place even when its count is 0: 86460
    // s gives 1 d, then 0 h, and ends as "86460 s (1 d)" without the minute.
    if (count > 0 || shown > 0) {
      if (count > 0) {
        rough += (rough.empty() ? "" : " ") + std::to_string(count) + " " + name;
      }
      if (++shown == 2) {
        break;
      }
    }
  }
  return exact + " (" + rough + ")";
}

double secondsOf(Nanoseconds length) {
  return static_cast<double>(length) / static_cast<double>(kNanosecondsPerSecond);
}

std::string samplesText(double samples) {
  std::array<char, 48> text{};
  std::snprintf(text.data(), text.size(), "%.3f", samples);
  std::string result = text.data();
  while (result.back() == '0') {
    result.pop_back();
  }
  if (result.back() == '.') {
    result.pop_back();
  }
  // -0.0001 prints as -0.000 and trims to -0, which is shown without its sign.
  return result == "-0" ? "0" : result;
}

CivilDate civilDateOf(Nanoseconds time) {
  return civilDateOfDay(floorDivide(floorDivide(time, kNanosecondsPerSecond), kSecondsPerDay));
}

Nanoseconds timeOfDate(const CivilDate& date) {
  return dayOfCivilDate(date) * kSecondsPerDay * kNanosecondsPerSecond;
}

}  // namespace zarn::sdtool
