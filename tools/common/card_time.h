// Times of a card as text: nanoseconds since 1970-01-01 00:00:00 UTC shown as UTC dates and
// as exact decimal seconds, and the calendar steps a time axis is ticked in.
#pragma once

#include <cstdint>
#include <string>

#include "card/card_inventory.h"
#include "common/calendar.h"

namespace zarn::sdtool {

// "YYYY-MM-DDTHH:MM:SSZ", with as many decimals of the second as the time needs (up to 9).
std::string utcTimeText(Nanoseconds time);

// Exact decimal seconds without trailing zeros: 10000000 ns is "0.01".
std::string secondsText(Nanoseconds length);

// Exact seconds, and for a minute or more also the two largest of days, hours, minutes and
// seconds: "10800 s (3 h)", "90061.5 s (1 d 1 h)", "0.01 s".
std::string lengthText(Nanoseconds length);

// A length in seconds as a double, for JSON numbers and for scaling a picture.
double secondsOf(Nanoseconds length);

// A number of samples rounded to 3 decimals, without trailing zeros.
std::string samplesText(double samples);

// The UTC date a time falls on.
CivilDate civilDateOf(Nanoseconds time);
// Midnight UTC at the start of the given day.
Nanoseconds timeOfDate(const CivilDate& date);

}  // namespace zarn::sdtool
