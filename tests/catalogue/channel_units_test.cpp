// A channel's sensitivity in the units stated, converted between prefixes: exact numbers
// for scales that are powers of two, with and without a sensor's sensitivity.
#include <gtest/gtest.h>

#include <limits>

#include "channel_units.h"

namespace zarn::catalogue {
namespace {

// Runs tables of requests through channelSensitivity and compares each result whole: the overall
// value, its two units and the stages behind it. In the expected results the overall value is the
// product of the stage gains, and with a sensor the first stage's output unit is the second one's
// input. A refused request comes back with an empty sensitivity and a sentence in why. Unit names
// are tested first, in both directions, and the printers at the end make a failed comparison
// readable.
const Unit kV{"V", 0};
const Unit kMilliV{"V", -3};
const Unit kMicroV{"V", -6};
const Unit kMetresPerSecond{"m/s", 0};
constexpr float kScale = 0.0009765625f;  // 2^-10: one count is 1/1024 of the scale's unit

// A name that is a unit by itself counts as one, so "m" is the metre and not a prefix with nothing
// after it, while "mm" is 10^-3 m. Case matters ("MV" and "v" are refused) and one prefix is the
// limit ("mmV" is refused).
TEST(ChannelUnits, UnitNamesReadAsAPrefixBeforeAQuantity) {
  struct Case {
    const char* name;
    std::optional<Unit> unit;
  };
  const Case cases[] = {
      {"V", kV},
      {"mV", kMilliV},
      {"uV", kMicroV},
      {"\xC2\xB5V", kMicroV},
      {"nV", Unit{"V", -9}},
      {"m/s", kMetresPerSecond},
      {"nm/s", Unit{"m/s", -9}},
      {"m/s**2", Unit{"m/s**2", 0}},
      {"mm/s**2", Unit{"m/s**2", -3}},
      {"m", Unit{"m", 0}},
      {"mm", Unit{"m", -3}},
      {"hPa", Unit{"Pa", 2}},
      {"count", kCounts},
      {"counts", kCounts},
      {"", std::nullopt},
      {"MV", std::nullopt},
      {"xV", std::nullopt},
      {"mmV", std::nullopt},
      {"v", std::nullopt},
      {"m/h", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseUnit(c.name), c.unit) << c.name;
  }
  // The way back from unit to name. "counts" and the spelling with the micro sign are left out:
  // they parse to the same units as "count" and "uV", and unitName gives one name for each unit.
  // Names added here must parse, as the optional is dereferenced unchecked.
  for (const char* name : {"V", "mV", "uV", "pV", "m/s", "mm/s**2", "kPa", "count"}) {
    EXPECT_EQ(unitName(*parseUnit(name)), name);
  }
}

TEST(ChannelUnits, SensitivitiesAreConvertedNeverRelabelled) {
  // Value, input unit, output unit. This sensor and the next are one and the same in different
  // units, so with a scale in V both must end at 25600 counts per m/s.
  const SensorSensitivity geophone{25.0, kMetresPerSecond, kV};  // 25 V per m/s
  const SensorSensitivity inMillivolts{25000.0, kMetresPerSecond, kMilliV};
  const Unit hostMilliV = kMilliV;
  const Unit hostMicroV = kMicroV;
  struct Case {
    const char* name;
    SensitivityRequest request;
    Sensitivity expected;
  };
  // The channel's stage is restated in the unit the sensor puts out. For a sensor in mV and a
  // scale in V, 1024 counts per V become 1.024 counts per mV, and 25000 x 1.024 is 25600 again.
  const Case cases[] = {
      // Counts per volt are 1 / scale, not 1 / (scale x 1000): a thousand times more than
      // the millivolt's.
      {"counts, scale in V",
       {kScale, kV, StoredValues::counts, std::nullopt},
       {1024, kV, kCounts, {{1024, kV, kCounts}}}},
      {"counts, scale in mV",
       {kScale, kMilliV, StoredValues::counts, std::nullopt},
       {1024, kMilliV, kCounts, {{1024, kMilliV, kCounts}}}},
      {"counts, negative scale: inverted polarity",
       {-kScale, kV, StoredValues::counts, std::nullopt},
       {-1024, kV, kCounts, {{-1024, kV, kCounts}}}},
      {"counts, scale in V, sensor in V per m/s",
       {kScale, kV, StoredValues::counts, geophone},
       {25600, kMetresPerSecond, kCounts, {{25, kMetresPerSecond, kV}, {1024, kV, kCounts}}}},
      // 0.5 mV per count is 2000 counts per volt.
      {"counts, scale in mV, sensor in V per m/s",
       {0.5f, kMilliV, StoredValues::counts, geophone},
       {50000, kMetresPerSecond, kCounts, {{25, kMetresPerSecond, kV}, {2000, kV, kCounts}}}},
      {"counts, scale in V, sensor in mV per m/s",
       {kScale, kV, StoredValues::counts, inMillivolts},
       {25600,
        kMetresPerSecond,
        kCounts,
        {{25000, kMetresPerSecond, kMilliV}, {1.024, kMilliV, kCounts}}}},
      // The host's values are a thousandth of the scale's unit, whatever the scale.
      {"host values, scale in V",
       {kScale, kV, StoredValues::hostValues, std::nullopt},
       {1000, kV, hostMilliV, {{1000, kV, hostMilliV}}}},
      {"host values, scale 0",
       {0.0f, kV, StoredValues::hostValues, std::nullopt},
       {1000, kV, hostMilliV, {{1000, kV, hostMilliV}}}},
      {"host values, scale in mV, sensor in V per m/s",
       {kScale, kMilliV, StoredValues::hostValues, geophone},
       {25000000,
        kMetresPerSecond,
        hostMicroV,
        {{25, kMetresPerSecond, kV}, {1000000, kV, hostMicroV}}}},
  };
  for (const Case& c : cases) {
    const SensitivityResult result = channelSensitivity(c.request);
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(result.sensitivity) << c.name << ": " << result.why;
    EXPECT_EQ(*result.sensitivity, c.expected) << c.name;
  }
}

TEST(ChannelUnits, NoSensitivityWhereNoNumberMakesOneSayingWhy) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  // Puts out m/s where the scale is in V: no power of ten joins the two, so the stages cannot be
  // chained.
  const SensorSensitivity accelerometer{2.0, Unit{"m/s**2", 0}, kMetresPerSecond};
  struct Case {
    SensitivityRequest request;
    const char* why;
  };
  // In the last case 1e-45f is stored as the smallest float above zero, about 1.4e-45. That makes
  // some 7e44 counts per V, and times 1e300 it passes the largest double, about 1.8e308.
  const Case cases[] = {
      {{0.0f, kV, StoredValues::counts, std::nullopt},
       "the scale 0 gives no number of counts per V"},
      {{nan, kMilliV, StoredValues::counts, std::nullopt},
       "the scale nan gives no number of counts per mV"},
      {{kScale, kV, StoredValues::counts, SensorSensitivity{0.0, kMetresPerSecond, kV}},
       "the sensor's sensitivity 0 is no number of V per m/s"},
      {{kScale, kV, StoredValues::hostValues,
        SensorSensitivity{std::numeric_limits<double>::infinity(), kMetresPerSecond, kV}},
       "the sensor's sensitivity inf is no number of V per m/s"},
      {{kScale, kV, StoredValues::counts, accelerometer},
       "the sensor gives m/s, the channel's scale is in V: one cannot be converted into the "
       "other"},
      {{1e-45f, kV, StoredValues::counts, SensorSensitivity{1e300, kMetresPerSecond, kV}},
       "the sensitivity is too large to state"},
  };
  for (const Case& c : cases) {
    const SensitivityResult result = channelSensitivity(c.request);
    EXPECT_FALSE(result.sensitivity) << c.why;
    EXPECT_EQ(result.why, c.why);
  }
}

}  // namespace

// GoogleTest finds PrintTo by argument-dependent lookup, which does not look into the unnamed
// namespace, so the printers stand outside it.
void PrintTo(const Unit& u, std::ostream* out) {
  *out << unitName(u);
}
// Reads like "25600 count per m/s in [25 V/m/s] [1024 count/V]". The stream's default of six
// digits applies, so 25000000 shows as 2.5e+07.
void PrintTo(const Sensitivity& s, std::ostream* out) {
  *out << s.value << " " << unitName(s.output) << " per " << unitName(s.input) << " in";
  for (const Stage& stage : s.stages) {
    *out << " [" << stage.gain << " " << unitName(stage.output) << "/" << unitName(stage.input)
         << "]";
  }
}

}  // namespace zarn::catalogue
