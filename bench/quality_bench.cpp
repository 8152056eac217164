// The quality accumulator and the day plot over one hour of 100 Hz samples, quiet and loud
// noise: the cost per sample that a card's quality and pictures add to reading it. Items
// processed are samples. The accumulator also runs on noise with a spike in every block of
// the spike rule, where no block can be passed over and every one is judged in full.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "channel_day.h"
#include "day_plot.h"
#include "envelope.h"

namespace zarn::bench {
namespace {

using namespace zarn::quality;

struct Hour {
  std::vector<std::int32_t> counts = std::vector<std::int32_t>(360'000);
  std::vector<float> values = std::vector<float>(360'000);

  // A spike of 40 x amplitude every `spikeEvery` samples; 0: none.
  Hour(std::int32_t amplitude, std::int64_t spikeEvery) {
    std::mt19937 random(11);
    std::uniform_int_distribution<std::int32_t> noise(-amplitude, amplitude);
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const bool spike = spikeEvery > 0 && i % static_cast<std::size_t>(spikeEvery) == 0;
      counts[i] = noise(random) + (spike ? 40 * amplitude : 0);
      values[i] = static_cast<float>(counts[i] * 256) * 3.90625e-3f;
    }
  }
  SampleRun run(std::int64_t hour) const { return {hour * kHourLength, 100.0, counts, values}; }
};

template <typename Start, typename Finish>
void feedDay(benchmark::State& state, Start start, Finish finish) {
  const Hour hour(static_cast<std::int32_t>(state.range(0)), state.range(1));
  for (auto _ : state) {
    auto target = start();
    for (std::int64_t h = 0; h < 24; ++h) {
      addRun(target, hour.run(h));
    }
    benchmark::DoNotOptimize(finish(target));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 24 * 360'000);
}

void channelDay(benchmark::State& state) {
  feedDay(
      state, [] { return startChannelDay(0); },
      [](ChannelDayAccumulator& day) { return finishChannelDay(day).spikes; });
}

void dayPlot(benchmark::State& state) {
  feedDay(
      state, [] { return startDayPlot(0, {}); },
      [](DayPlot& plot) { return plot.cells.front().samples; });
}

void envelope(benchmark::State& state) {
  feedDay(
      state,
      [] {
        return startEnvelope({0, kDayLength, 1200});
      },
      [](Envelope& e) { return e.cells.front().samples; });
}

// Arguments: the noise's amplitude, the spikes' interval.
BENCHMARK(channelDay)
    ->Args({500, 0})
    ->Args({50'000, 0})
    ->Args({500, 997})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(dayPlot)->Args({500, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(envelope)->Args({500, 0})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zarn::bench

BENCHMARK_MAIN();
