#include "channel_units.h"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace zarn::catalogue {
namespace {

// Longest first, so that mm/s**2 is not read as the metre with a prefix.
constexpr std::array<const char*, 5> kQuantities{"m/s**2", "m/s", "Pa", "V", "m"};

constexpr std::array<std::pair<const char*, int>, 8> kPrefixes{
    {{"p", -12}, {"n", -9}, {"u", -6}, {"\xC2\xB5", -6}, {"m", -3}, {"", 0}, {"h", 2}, {"k", 3}}};

// The host's value is count x scale x 1000: a thousandth of the scale's unit.
constexpr int kHostPower = -3;
constexpr double kHostValuesPerScaleUnit = 1000.0;

// value x 10^power, exact wherever the result is: a division for negative powers.
double timesPowerOfTen(double value, int power) {
  double factor = 1;
  for (int i = 0; i < std::abs(power); ++i) {
    factor *= 10;
  }
  return power >= 0 ? value * factor : value / factor;
}

std::string decimal(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace

std::optional<Unit> parseUnit(const std::string& name) {
  if (name == "count" || name == "counts") {
    return kCounts;
  }
  for (const std::string quantity : kQuantities) {
    if (name.size() < quantity.size() ||
        name.compare(name.size() - quantity.size(), quantity.size(), quantity) != 0) {
      continue;
    }
    const std::string prefix = name.substr(0, name.size() - quantity.size());
    for (const auto& [known, power] : kPrefixes) {
      if (prefix == known) {
        return Unit{quantity, power};
      }
    }
  }
  return std::nullopt;
}

std::string unitName(const Unit& unit) {
  if (unit == kCounts) {
    return "count";
  }
  for (const auto& [prefix, power] : kPrefixes) {
    if (power == unit.power) {
      return prefix + unit.quantity;
    }
  }
  return "1e" + std::to_string(unit.power) + " " + unit.quantity;
}

SensitivityResult channelSensitivity(const SensitivityRequest& request) {
  const bool counts = request.stored == StoredValues::counts;
  if (counts && !(std::isfinite(request.scale) && request.scale != 0.0f)) {
    return {std::nullopt, "the scale " + decimal(request.scale) +
                              " gives no number of counts per " + unitName(request.scaleUnit)};
  }
  // The digitiser's stage per unit of its input: the scale's unit, or the sensor's output.
  Unit input = request.scaleUnit;
  if (request.sensor) {
    const SensorSensitivity& sensor = *request.sensor;
    if (!(std::isfinite(sensor.value) && sensor.value != 0)) {
      return {std::nullopt, "the sensor's sensitivity " + decimal(sensor.value) +
                                " is no number of " + unitName(sensor.output) + " per " +
                                unitName(sensor.input)};
    }
    if (sensor.output.quantity != request.scaleUnit.quantity) {
      return {std::nullopt, "the sensor gives " + unitName(sensor.output) +
                                ", the channel's scale is in " + unitName(request.scaleUnit) +
                                ": one cannot be converted into the other"};
    }
    input = sensor.output;
  }
  const double perScaleUnit =
      counts ? 1.0 / static_cast<double>(request.scale) : kHostValuesPerScaleUnit;
  const Unit output =
      counts ? kCounts : Unit{request.scaleUnit.quantity, request.scaleUnit.power + kHostPower};
  // Per the input unit: 10^(input.power - scale's power) units of the scale in one of it.
  const Stage digitiser{timesPowerOfTen(perScaleUnit, input.power - request.scaleUnit.power), input,
                        output};
  Sensitivity sensitivity{digitiser.gain, input, output, {digitiser}};
  if (request.sensor) {
    const SensorSensitivity& sensor = *request.sensor;
    sensitivity.stages.insert(sensitivity.stages.begin(),
                              Stage{sensor.value, sensor.input, sensor.output});
    sensitivity.value = sensor.value * digitiser.gain;
    sensitivity.input = sensor.input;
  }
  if (!std::isfinite(sensitivity.value)) {
    return {std::nullopt, "the sensitivity is too large to state"};
  }
  return {sensitivity, ""};
}

}  // namespace zarn::catalogue
