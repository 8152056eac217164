// Writes the day plot and the envelope of a planted channel-day for the rendering check:
// noise all day at 10 Hz, a clipped event from 05:30 to 05:35 and no data from 14:00 to
// 17:00. Prints what was planted, as JSON, for the check to find in the pixels.
//
// Usage: zarn_quality_planted_pictures DIRECTORY (writes day_plot.svg and envelope.svg).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "day_plot.h"
#include "envelope.h"
#include "quality_fixture.h"
#include "quality_svg.h"

namespace zarn::quality::testing {
namespace {

constexpr std::int64_t kDay = 20'454;  // 2026-01-01
constexpr Nanoseconds kMidnight = kDay * kDayLength;
constexpr double kRate = 10;
constexpr std::int64_t kPerHour = 36'000;
constexpr std::int32_t kColumns = 1200;
constexpr std::int64_t kEventHour = 5;
constexpr std::int64_t kEventFromMinute = 30;
constexpr std::int64_t kEventToMinute = 35;
constexpr std::int64_t kGapFromHour = 14;
constexpr std::int64_t kGapToHour = 17;

// An hour of noise, the event planted where it falls: a 2 Hz wave of 2^25 counts, cut at
// the 24-bit limits.
Trace plantedHour(std::int64_t hour) {
  std::vector<std::int32_t> counts = noise(kPerHour, 500, static_cast<std::uint64_t>(hour) + 1);
  if (hour == kEventHour) {
    for (std::int64_t i = kEventFromMinute * 600; i < kEventToMinute * 600; ++i) {
      const double wave = 33554432.0 * std::sin(2 * M_PI * 2.0 * static_cast<double>(i) / kRate);
      counts[i] = static_cast<std::int32_t>(
          std::lround(std::fmin(std::fmax(wave, kLowestCount), kHighestCount)));
    }
  }
  return makeTrace(kMidnight + hours(hour), kRate, std::move(counts), 3.90625e-3f);
}

bool write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out.flush());
}

int run(const std::string& directory) {
  DayPlot plot = startDayPlot(kDay, {kHourLength, kColumns});
  Envelope envelope = startEnvelope({kMidnight, kMidnight + kDayLength, kColumns});
  for (std::int64_t hour = 0; hour < 24; ++hour) {
    if (hour >= kGapFromHour && hour < kGapToHour) {
      continue;
    }
    const Trace trace = plantedHour(hour);
    addRun(plot, trace.run());
    addRun(envelope, trace.run());
  }
  const EnvelopeRow rows[] = {{"XX.PLANT..HHZ", &envelope}};
  if (!write(directory + "/day_plot.svg", dayPlotSvg(plot, "XX.PLANT..HHZ 2026-01-01")) ||
      !write(directory + "/envelope.svg", envelopeSvg(rows, "XX.PLANT..HHZ"))) {
    std::fprintf(stderr, "cannot write the pictures into %s\n", directory.c_str());
    return 1;
  }
  std::printf(
      "{\"columns\": %d, \"event_hour\": %lld, \"event_minutes\": [%lld, %lld], "
      "\"gap_hours\": [%lld, %lld]}\n",
      kColumns, static_cast<long long>(kEventHour), static_cast<long long>(kEventFromMinute),
      static_cast<long long>(kEventToMinute), static_cast<long long>(kGapFromHour),
      static_cast<long long>(kGapToHour));
  return 0;
}

}  // namespace
}  // namespace zarn::quality::testing

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  return zarn::quality::testing::run(argv[1]);
}
