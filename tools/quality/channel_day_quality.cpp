/*
 * Maps a finished ChannelDayQuality to named, printable figures through one constant table. Each
 * entry pairs a name, unit and meaning with a function that reads one member and wraps it as a
 * FieldValue. The small helpers above the table set the value's kind, which tells a writer which
 * member to read and how to show it. Figures that may be missing are optionals, and an empty one
 * becomes kind none, so a writer can tell "no value" from zero.
 */
#include "channel_day_quality.h"

#include <array>

namespace zarn::quality {
namespace {

using Q = ChannelDayQuality;

// The braces fill kind, integer and real in the order FieldValue declares them, so reordering its
// members would break these helpers. The member a kind does not use is 0.
FieldValue integer(std::int64_t value) {
  return {FieldValue::Kind::integer, value, 0};
}
// The number goes in the third member; integer stays 0 and carries no meaning for this kind.
FieldValue real(double value) {
  return {FieldValue::Kind::real, 0, value};
}
// Keeps exact nanoseconds in the integer member although the table gives the unit as seconds. A
// gap of 1.5 s is held as 1500000000, and the writer does the scaling.
FieldValue duration(Nanoseconds value) {
  return {FieldValue::Kind::duration, value, 0};
}
// Chosen for optional members such as countMin; a plain integer goes to the overload above.
template <typename T>
FieldValue integer(const std::optional<T>& value) {
  // An int32 widens to int64 without loss. The default FieldValue has kind none, so a noiseHour of
  // 0 (midnight) stays distinct from no noise hour at all.
  return value ? integer(*value) : FieldValue{};
}
template <typename T>
FieldValue real(const std::optional<T>& value) {
  // Widening a float to double is exact, so min_value and max_value keep the float32 value itself:
  // 0.1f becomes about 0.10000000149, not 0.1.
  return value ? real(static_cast<double>(*value)) : FieldValue{};
}

// The order here is the order writers show, and the array takes its size from the entries. The
// lambdas capture nothing, which lets them convert to the plain function pointer in QualityField.
// The helper used in each must suit the unit: duration() for nanoseconds shown as "s", integer()
// or real() otherwise. A new figure needs a member in ChannelDayQuality, a value set in
// finishChannelDay() and an entry here.
constexpr std::array kFields = {
    QualityField{"day", "days since 1970-01-01", "the UTC day",
                 [](const Q& q) { return integer(q.day); }},
    QualityField{"availability", "percent", "share of the day not in a gap",
                 [](const Q& q) { return real(q.availabilityPercent); }},
    QualityField{"gaps", "number", "stretches of the day without samples",
                 [](const Q& q) { return integer(q.gaps); }},
    QualityField{"gap_time", "s", "length of the gaps",
                 [](const Q& q) { return duration(q.gapTime); }},
    QualityField{"overlaps", "number", "runs that begin before the data before them end",
                 [](const Q& q) { return integer(q.overlaps); }},
    QualityField{"overlap_time", "s", "length of the overlaps",
                 [](const Q& q) { return duration(q.overlapTime); }},
    QualityField{"samples", "samples", "samples in the day, overlaps included",
                 [](const Q& q) { return integer(q.samples); }},
    QualityField{"min_count", "counts", "least sample",
                 [](const Q& q) { return integer(q.countMin); }},
    QualityField{"max_count", "counts", "greatest sample",
                 [](const Q& q) { return integer(q.countMax); }},
    QualityField{"mean_count", "counts", "mean of the samples",
                 [](const Q& q) { return real(q.countMean); }},
    QualityField{"rms_count", "counts", "root mean square of the samples",
                 [](const Q& q) { return real(q.countRms); }},
    QualityField{"non_finite_values", "samples", "host values that are infinite or NaN",
                 [](const Q& q) { return integer(q.nonFiniteValues); }},
    QualityField{"min_value", "host units", "least finite host value (float32)",
                 [](const Q& q) { return real(q.valueMin); }},
    QualityField{"max_value", "host units", "greatest finite host value (float32)",
                 [](const Q& q) { return real(q.valueMax); }},
    QualityField{"mean_value", "host units", "mean of the finite host values",
                 [](const Q& q) { return real(q.valueMean); }},
    QualityField{"rms_value", "host units", "root mean square of the finite host values",
                 [](const Q& q) { return real(q.valueRms); }},
    QualityField{"clipped_high", "samples", "samples at 8388607",
                 [](const Q& q) { return integer(q.clippedHigh); }},
    QualityField{"clipped_low", "samples", "samples at -8388608",
                 [](const Q& q) { return integer(q.clippedLow); }},
    QualityField{"clipped_runs", "number", "runs of consecutive samples at one limit",
                 [](const Q& q) { return integer(q.clippedRuns); }},
    QualityField{"longest_clipped_run", "samples", "longest run at a limit",
                 [](const Q& q) { return integer(q.longestClippedRun); }},
    QualityField{"flat_spans", "number", "spans of one count for 60 s or more",
                 [](const Q& q) { return integer(q.flatSpans); }},
    QualityField{"flat_samples", "samples", "samples in the flat spans",
                 [](const Q& q) { return integer(q.flatSamples); }},
    QualityField{"flat_time", "s", "length of the flat spans",
                 [](const Q& q) { return duration(q.flatTime); }},
    QualityField{"longest_flat", "s", "longest flat span",
                 [](const Q& q) { return duration(q.longestFlat); }},
    QualityField{"spikes", "samples", "samples far outside their running median",
                 [](const Q& q) { return integer(q.spikes); }},
    QualityField{"largest_spike", "counts", "greatest height of a spike over the medians beside it",
                 [](const Q& q) { return integer(q.largestSpike); }},
    QualityField{"full_hours", "number", "UTC hours with samples and no gap",
                 [](const Q& q) { return integer(q.fullHours); }},
    QualityField{"noise_rms", "counts", "RMS about its mean of the quietest full hour",
                 [](const Q& q) { return real(q.noiseRms); }},
    QualityField{"noise_hour", "hour (UTC)", "the quietest full hour, 0 to 23",
                 [](const Q& q) { return integer(q.noiseHour); }},
};

}  // namespace

// The span views a table that lives as long as the program, so callers may keep it.
std::span<const QualityField> qualityFields() {
  return kFields;
}

}  // namespace zarn::quality
