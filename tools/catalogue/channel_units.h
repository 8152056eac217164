// The units of a channel's sensitivity, converted between prefixes, never relabelled.
//
// A count times the channel's scale is in the unit the user states for the scale (V: the
// scale is volts per count); the host's values, count x scale x 1000, are then in its
// thousandth (mV). Stored counts have 1 / scale counts per unit of the scale; stored host
// values have 1000 of the host's unit per unit of the scale. Where a sensor's sensitivity
// is stated (V per m/s, say) the channel's sensitivity is per the sensor's input (m/s),
// in two stages: the sensor (V per m/s) and the digitiser (counts, or host values, per V).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zarn::catalogue {

// A unit as a quantity and a power of ten: mV is {"V", -3}, mm/s**2 {"m/s**2", -3}.
struct Unit {
  std::string quantity;  // V, m/s, m/s**2, m, Pa or count
  int power = 0;         // -12 (p), -9 (n), -6 (u), -3 (m), 0, 2 (h) or 3 (k)
  bool operator==(const Unit&) const = default;
};

// "V", "mV", "uV" (or "µV"), "m/s", "nm/s", "m/s**2", "hPa", "count" and the like; none for
// a name that is not a prefix from p to k before one of the quantities.
std::optional<Unit> parseUnit(const std::string& name);

// The name of a unit whose power has a prefix; "count" for counts.
std::string unitName(const Unit& unit);

inline const Unit kCounts{"count", 0};

enum class StoredValues {
  counts,      // the 24-bit counts as stored
  hostValues,  // count x scale x 1000, in the thousandth of the scale's unit
};

// What a sensor gives per what it senses: value output units per input unit.
struct SensorSensitivity {
  double value = 0;
  Unit input;   // m/s
  Unit output;  // V
};

struct SensitivityRequest {
  float scale = 0;
  Unit scaleUnit;  // a count x scale is in this unit
  StoredValues stored = StoredValues::counts;
  std::optional<SensorSensitivity> sensor;
};

struct Stage {
  double gain = 0;  // output units per input unit
  Unit input;
  Unit output;
  bool operator==(const Stage&) const = default;
};

struct Sensitivity {
  double value = 0;  // the product of the stages' gains
  Unit input;
  Unit output;
  std::vector<Stage> stages;  // from what is sensed to what is stored
  bool operator==(const Sensitivity&) const = default;
};

struct SensitivityResult {
  std::optional<Sensitivity> sensitivity;
  std::string why;  // when there is none
};

// None, saying why, for stored counts whose scale is 0 or not finite, a sensor whose value
// is 0 or not finite, or a sensor whose output is of another quantity than the scale.
// A negative scale gives a negative sensitivity: inverted polarity.
SensitivityResult channelSensitivity(const SensitivityRequest& request);

}  // namespace zarn::catalogue
