// Steim-2 packing of a day at 100 Hz into 4096-byte records as the archive makes them (62
// frames after a 128-byte header): libmseed's msr_pack beside our scalar and fast encoders
// (the fast one as chosen for this processor, and with its SSE2 baseline kernel), which write
// each record's frames behind a copy of a fixed header. Items are samples.
//
// Signals: "sine" is the archive bench's card (1 000 000 counts at 1 Hz, differences up to
// about 63 000, mostly one or two a word); "noisy_sine" a quieter trace with noise (100 000
// counts at 1 Hz and +-500 counts of noise, mostly two or three a word); "quiet" background
// noise of +-60 counts (four a word).
//   zarn_steim2_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <libmseed.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "steim2_frames.h"

namespace zarn::bench {
namespace {

constexpr std::size_t kDayAt100Hz = 86400 * 100;
constexpr int kRecordLength = 4096;
constexpr std::size_t kHeaderBytes = 128;
constexpr flag kBigEndian = 1;

enum class Signal { sine, noisySine, quiet };

std::vector<std::int32_t> dayOf(Signal signal) {
  std::mt19937 noise(11);
  std::vector<std::int32_t> counts(kDayAt100Hz);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const double phase = 2.0 * std::numbers::pi * static_cast<double>(i) / 100.0;
    const double unit = static_cast<double>(noise()) / 4294967295.0 * 2.0 - 1.0;
    const double value = signal == Signal::sine        ? 1000000.0 * std::sin(phase)
                         : signal == Signal::noisySine ? 100000.0 * std::sin(phase) + 500.0 * unit
                                                       : 60.0 * unit;
    counts[i] = static_cast<std::int32_t>(std::lround(value));
  }
  return counts;
}

const std::vector<std::int32_t>& day(Signal signal) {
  static const std::vector<std::int32_t> days[] = {dayOf(Signal::sine), dayOf(Signal::noisySine),
                                                   dayOf(Signal::quiet)};
  return days[static_cast<int>(signal)];
}

void discardMessage(char*) {}

void countRecord(char* record, int, void* checksum) {
  *static_cast<std::uint64_t*>(checksum) += static_cast<unsigned char>(record[kHeaderBytes + 8]);
}

void libmseedPack(benchmark::State& state, Signal signal) {
  const std::vector<std::int32_t>& counts = day(signal);
  ms_loginit(discardMessage, nullptr, discardMessage, nullptr);
  for (auto _ : state) {
    MSRecord* record = msr_init(nullptr);
    std::strcpy(record->network, "XX");
    std::strcpy(record->station, "BENCH");
    std::strcpy(record->channel, "HHZ");
    record->dataquality = 'D';
    record->samprate = 100.0;
    record->sampletype = 'i';
    record->encoding = DE_STEIM2;
    record->byteorder = kBigEndian;
    record->reclen = kRecordLength;
    // Blockettes 100 and 1001 as the archive's records carry them: the frames start at 128.
    blkt_100_s rate{};
    rate.samprate = 100.0f;
    blkt_1001_s microseconds{};
    msr_addblockette(record, reinterpret_cast<char*>(&rate), sizeof rate, 100, 0);
    msr_addblockette(record, reinterpret_cast<char*>(&microseconds), sizeof microseconds, 1001, 0);
    record->datasamples = const_cast<std::int32_t*>(counts.data());
    record->numsamples = static_cast<int64_t>(counts.size());
    record->samplecnt = record->numsamples;
    std::uint64_t checksum = 0;
    int64_t packed = 0;
    if (msr_pack(record, countRecord, &checksum, &packed, 1, 0) < 0) {
      state.SkipWithError("msr_pack failed");
    }
    record->datasamples = nullptr;
    record->numsamples = 0;
    msr_free(&record);
    benchmark::DoNotOptimize(checksum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(counts.size()));
}

using Encoder = steim::Steim2Packing (*)(std::span<const std::int32_t>, std::int32_t,
                                         std::span<std::uint8_t>);

void oursPack(benchmark::State& state, Signal signal, Encoder encode) {
  const std::vector<std::int32_t>& counts = day(signal);
  const std::vector<std::uint8_t> header(kHeaderBytes, 0x20);
  std::vector<std::uint8_t> record(kRecordLength);
  for (auto _ : state) {
    std::uint64_t checksum = 0;
    std::size_t taken = 0;
    while (taken < counts.size()) {
      std::memcpy(record.data(), header.data(), kHeaderBytes);
      const std::int32_t previous = taken == 0 ? counts[0] : counts[taken - 1];
      const steim::Steim2Packing packing = encode(std::span(counts).subspan(taken), previous,
                                                  std::span(record).subspan(kHeaderBytes));
      if (packing.status != steim::Steim2Status::packed) {
        state.SkipWithError("the encoder refused the counts");
        break;
      }
      taken += packing.samples;
      checksum += record[kHeaderBytes + 8];
    }
    benchmark::DoNotOptimize(checksum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(counts.size()));
}

steim::Steim2Packing packBaseline(std::span<const std::int32_t> counts, std::int32_t previous,
                                  std::span<std::uint8_t> frames) {
  return steim::packSteim2With(steim::Steim2Kernel::baseline, counts, previous, frames);
}

void registerAll() {
  const std::pair<const char*, Signal> signals[] = {
      {"sine", Signal::sine}, {"noisy_sine", Signal::noisySine}, {"quiet", Signal::quiet}};
  for (const auto& [name, signal] : signals) {
    benchmark::RegisterBenchmark((std::string("libmseed_msr_pack/") + name).c_str(),
                                 [signal](benchmark::State& state) { libmseedPack(state, signal); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        (std::string("ours_scalar/") + name).c_str(),
        [signal](benchmark::State& state) { oursPack(state, signal, steim::packSteim2Scalar); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        (std::string("ours_fast/") + name).c_str(),
        [signal](benchmark::State& state) { oursPack(state, signal, steim::packSteim2); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        (std::string("ours_fast_baseline/") + name).c_str(),
        [signal](benchmark::State& state) { oursPack(state, signal, packBaseline); })
        ->Unit(benchmark::kMillisecond);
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
