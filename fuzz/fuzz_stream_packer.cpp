// Fuzz target: StreamPacker against libmseed's packing driven as the archive first drove it.
// Whatever the samples, the chunking and the traces, both must hand their sinks the same
// records at the same calls, and fail (counts too far apart for Steim-2) at the same call.
//
// Input: one byte choosing the encoding (bit 0) and the rate (the rest, from a table); one
// choosing how the rest become samples (as fuzz_steim2: 0 takes them as little-endian int32,
// otherwise little-endian int16 steps shifted left by the byte's value modulo 24 and summed);
// four bytes of chunk sizes, each from a table; one whose bits split the samples into up to
// three traces. The rest are the samples.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "packer_runs.h"

namespace {

using namespace zarn::sdtool;
using namespace zarn::sdtool::testing;

constexpr float kRates[] = {100.0f, 4321.123f, 0.001f, 2.0e9f, 1.0f, 200.0f, 0.5f, 250.0f};
constexpr std::size_t kChunkSizes[] = {1, 2, 7, 100, 1000, 1005, 2000, 6510, 6511, 65536};
constexpr std::size_t kHeaderBytes = 7;
constexpr MicroTime kOrigin = 1709251170LL * 1000000 + 123457;

std::vector<SampleWord> samplesOf(const std::uint8_t* data, std::size_t size, unsigned mode) {
  std::vector<SampleWord> samples;
  if (mode == 0) {
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
      samples.push_back(static_cast<SampleWord>(
          std::uint32_t{data[i]} | std::uint32_t{data[i + 1]} << 8 |
          std::uint32_t{data[i + 2]} << 16 | std::uint32_t{data[i + 3]} << 24));
    }
    return samples;
  }
  const unsigned shift = mode % 24;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i + 2 <= size; i += 2) {
    const auto step = static_cast<std::int16_t>(data[i] | data[i + 1] << 8);
    // The step's bits shifted as unsigned: a left shift of a negative number is not defined.
    value += static_cast<std::uint32_t>(static_cast<std::int32_t>(step)) << shift;
    samples.push_back(static_cast<SampleWord>(value));
  }
  return samples;
}

// The samples split at a third and two thirds where the bits say; a later trace is a part of
// a longer one (from a sample after its start) when its bit says so.
std::vector<Trace> tracesOf(std::vector<SampleWord> samples, std::uint8_t split) {
  std::vector<Trace> traces;
  const std::size_t cuts[] = {samples.size() / 3, 2 * samples.size() / 3, samples.size()};
  std::size_t from = 0;
  for (std::size_t part = 0; part < 3; ++part) {
    const bool cutHere = part == 2 || (split >> part & 1) != 0;
    if (!cutHere) {
      continue;
    }
    Trace trace;
    trace.origin = kOrigin + static_cast<MicroTime>(part) * 3600 * 1000000;
    trace.firstSample = (split >> (part + 2) & 1) != 0 ? 12345 : 0;
    trace.samples.assign(samples.begin() + static_cast<std::ptrdiff_t>(from),
                         samples.begin() + static_cast<std::ptrdiff_t>(cuts[part]));
    traces.push_back(std::move(trace));
    from = cuts[part];
  }
  return traces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderBytes) {
    return 0;
  }
  Stream stream;
  stream.encoding = (data[0] & 1) != 0 ? SampleEncoding::steim2 : SampleEncoding::float32;
  stream.rate = kRates[(data[0] >> 1) % std::size(kRates)];
  std::vector<std::size_t> chunks;
  for (std::size_t i = 2; i < 6; ++i) {
    chunks.push_back(kChunkSizes[data[i] % std::size(kChunkSizes)]);
  }
  stream.traces = tracesOf(samplesOf(data + kHeaderBytes, size - kHeaderBytes, data[1]), data[6]);
  const Output theirs = runLibmseed(stream, chunks);
  const Output ours = runOurs(stream, chunks);
  if (!difference(ours, theirs).empty()) {
    std::abort();
  }
  return 0;
}
