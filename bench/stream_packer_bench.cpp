// One stream's records as the archive packs them: an hour at 100 Hz of +-2000 counts of noise
// (as counts for Steim-2, as the same values' float bits for float32), appended 2000 samples a
// call into 4096-byte records handed to a sink that only reads them. StreamPacker beside
// libmseed's msr_pack driven as the archive first drove it, one stream alone and five at once
// (appends taking turns, as the archive packs a card's channels). Items are samples;
// per_sample is the time a sample takes.
//   zarn_stream_packer_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "libmseed_packer.h"
#include "seed/mseed_records.h"

namespace zarn::bench {
namespace {

using sdtool::SampleEncoding;
using sdtool::SampleWord;

constexpr std::size_t kHourAt100Hz = 3600 * 100;
constexpr std::size_t kAppend = 2000;
const sdtool::StreamCodes kCodes{"XX", "BENCH", "", "HHZ"};
constexpr sdtool::MicroTime kStart = 1709251200LL * 1000000;

const std::vector<SampleWord>& hourOf(SampleEncoding encoding) {
  static const std::vector<SampleWord> hours[] = {
      [] {
        std::mt19937 random(17);
        std::uniform_int_distribution<int> noise(-2000, 2000);
        std::vector<SampleWord> bits(kHourAt100Hz);
        for (SampleWord& word : bits) {
          word = std::bit_cast<SampleWord>(static_cast<float>(noise(random)));
        }
        return bits;
      }(),
      [] {
        std::mt19937 random(17);
        std::uniform_int_distribution<SampleWord> noise(-2000, 2000);
        std::vector<SampleWord> counts(kHourAt100Hz);
        for (SampleWord& count : counts) {
          count = noise(random);
        }
        return counts;
      }()};
  return hours[encoding == SampleEncoding::float32 ? 0 : 1];
}

// `channels` packers open at once, as the archive keeps one a channel, each given the hour's
// next 2000 samples in turn.
template <typename Packer>
void pack(benchmark::State& state, SampleEncoding encoding, std::size_t channels) {
  const std::span<const SampleWord> samples(hourOf(encoding));
  std::uint64_t checksum = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<Packer>> packers;
    for (std::size_t channel = 0; channel < channels; ++channel) {
      packers.push_back(std::make_unique<Packer>(
          "bench.mseed", kCodes, 100.0f, encoding,
          [&checksum](std::span<const std::uint8_t> record) { checksum += record[200]; }));
      packers.back()->startTrace(kStart);
    }
    for (std::size_t at = 0; at < samples.size(); at += kAppend) {
      for (const std::unique_ptr<Packer>& packer : packers) {
        packer->append(samples.subspan(at, std::min(kAppend, samples.size() - at)));
      }
    }
    for (const std::unique_ptr<Packer>& packer : packers) {
      packer->finish();
    }
  }
  benchmark::DoNotOptimize(checksum);
  const auto items = static_cast<std::int64_t>(samples.size() * channels);
  state.SetItemsProcessed(state.iterations() * items);
  state.counters["per_sample"] =
      benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void registerAll() {
  const std::pair<const char*, SampleEncoding> encodings[] = {{"float32", SampleEncoding::float32},
                                                              {"steim2", SampleEncoding::steim2}};
  for (const std::size_t channels : {std::size_t{1}, std::size_t{5}}) {
    const std::string suffix = channels == 1 ? "" : "/5_channels";
    for (const auto& [name, encoding] : encodings) {
      benchmark::RegisterBenchmark(("libmseed_reference/" + std::string(name) + suffix).c_str(),
                                   [encoding, channels](benchmark::State& state) {
                                     pack<sdtool::testing::LibmseedStreamPacker>(state, encoding,
                                                                                 channels);
                                   })
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("stream_packer/" + std::string(name) + suffix).c_str(),
                                   [encoding, channels](benchmark::State& state) {
                                     pack<sdtool::StreamPacker>(state, encoding, channels);
                                   })
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace
}  // namespace zarn::bench

int main(int argc, char** argv) {
  zarn::bench::registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
