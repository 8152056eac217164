// The 32-bit build's kernels against its reference, bit for bit, for the Windows build run
// under Wine, where the native unit tests (GoogleTest) do not reach: every block length
// from 1 to 2000, random and extreme samples, factors that are zero, subnormal, huge,
// infinite or NaN, the floating-point control state unchanged, nothing written past the
// block, and the same in place in the plug-in's block layout with the raw records ending
// against a no-access page. A kernel this processor cannot run is reported as skipped.
// First, which kernels the 32-bit build finds this processor runs, against the compiler
// runtime's own detection, and the one it selects.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include "compiler_cpu_detection.h"
#include "sdfile/record_blocks.h"
#include "sdfile/sample_kernels.h"
#include "sdfile/zarn02_head.h"

namespace zarn::bench {
namespace {

constexpr std::int32_t kChannels = zarn_head::kChannels;
constexpr std::int32_t kGuardFloats = 16;
constexpr std::uint32_t kGuardBits = 0x7fc0dead;

std::uint32_t bitsOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float floatOf(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::uint32_t floatingPointControl() {
#if defined(__i386__) || defined(__x86_64__)
  return _mm_getcsr();
#else
  return 0;
#endif
}

// Factors as bit patterns: zeros, ordinary, subnormal, huge, infinite, NaN (quiet, with a
// payload, signalling).
const std::uint32_t kFactorBits[] = {
    0x00000000, 0x80000000, 0x3f800000, 0xbf800000, 0x3eaaaaab, 0x00000001, 0x80123457,
    0x00b00001, 0x00800000, 0x7e967699, 0x7f7fffff, 0xff7fffff, 0x7f800000, 0xff800000,
    0x7fc00000, 0xffc12345, 0x7fa00001, 0x3b800000, 0xc2c80000, 0x0d000000,
};

// Random bytes with about one sample in four the lowest, highest, -1, 0 or 1.
std::vector<std::uint8_t> randomRecords(std::int32_t records, std::mt19937& random) {
  static const std::uint8_t kExtremes[][3] = {
      {0x00, 0x00, 0x80}, {0xff, 0xff, 0x7f}, {0xff, 0xff, 0xff}, {0x00, 0x00, 0x00}, {0x01, 0, 0}};
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(records) * zarn_head::kRecordBytes);
  for (std::size_t sample = 0; sample < raw.size() / 3; ++sample) {
    const std::uint32_t pick = random() % 20;
    for (int i = 0; i < 3; ++i) {
      raw[3 * sample + i] =
          pick < 5 ? kExtremes[pick][i] : static_cast<std::uint8_t>(random() >> (8 * i));
    }
  }
  return raw;
}

// Memory whose last byte is followed by a no-access page; null when it cannot be had.
std::uint8_t* endingAtGuard(std::size_t bytes) {
  static std::uint8_t* usableEnd = nullptr;
  if (usableEnd == nullptr) {
    constexpr std::size_t kPage = 4096;
    constexpr std::size_t kUsable = 16 * kPage;  // more than a block in the plug-in's layout
#if defined(_WIN32)
    auto* base = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, kUsable + kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD previous = 0;
    if (base == nullptr || !VirtualProtect(base + kUsable, kPage, PAGE_NOACCESS, &previous)) {
      return nullptr;
    }
#else
    void* mapped =
        mmap(nullptr, kUsable + kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
      return nullptr;
    }
    auto* base = static_cast<std::uint8_t*>(mapped);
    mprotect(base + kUsable, kPage, PROT_NONE);
#endif
    usableEnd = base + kUsable;
  }
  return usableEnd - bytes;
}

// In place as the plug-in converts: floats from the block's start, the raw records at the
// layout's offset, ending right before a no-access page (a load past them faults).
bool agreesInPlace(ConvertKernel kernel, const std::string& name,
                   const std::vector<std::uint8_t>& raw, const float* factors,
                   const std::vector<float>& expected) {
  std::uint8_t* const block = endingAtGuard(zarn::block_layout::kRawOffset + raw.size());
  if (block == nullptr) {
    std::printf("%s: no guarded memory\n", name.c_str());
    return false;
  }
  std::memcpy(block + zarn::block_layout::kRawOffset, raw.data(), raw.size());
  auto* const floats = reinterpret_cast<float*>(block);
  kernel(block + zarn::block_layout::kRawOffset,
         static_cast<std::int32_t>(raw.size() / zarn_head::kRecordBytes), factors, floats);
  for (std::size_t k = 0; k < expected.size(); ++k) {
    if (bitsOf(floats[k]) != bitsOf(expected[k])) {
      std::printf("%s: %u records in place: float %u is 0x%08x, expected 0x%08x\n", name.c_str(),
                  static_cast<unsigned>(raw.size() / zarn_head::kRecordBytes),
                  static_cast<unsigned>(k), static_cast<unsigned>(bitsOf(floats[k])),
                  static_cast<unsigned>(bitsOf(expected[k])));
      return false;
    }
  }
  return true;
}

// The first disagreement for one block length, or true.
bool agreesForLength(ConvertKernel kernel, const std::string& name, std::int32_t records,
                     std::mt19937& random) {
  const std::vector<std::uint8_t> raw = randomRecords(records, random);
  float factors[kChannels];
  for (std::int32_t channel = 0; channel < kChannels; ++channel) {
    factors[channel] = floatOf(kFactorBits[(records + 7 * channel) % std::size(kFactorBits)]);
  }
  const std::size_t floats = static_cast<std::size_t>(records) * kChannels;
  std::vector<float> expected(floats);
  convertRecordsScalar(raw.data(), records, factors, expected.data());
  std::vector<float> out(floats + kGuardFloats, floatOf(kGuardBits));
  const std::uint32_t controlBefore = floatingPointControl();
  kernel(raw.data(), records, factors, out.data());
  if (floatingPointControl() != controlBefore) {
    std::printf("%s: %d records: the floating-point control state changed\n", name.c_str(),
                static_cast<int>(records));
    return false;
  }
  for (std::size_t k = 0; k < out.size(); ++k) {
    const std::uint32_t want = k < floats ? bitsOf(expected[k]) : kGuardBits;
    if (bitsOf(out[k]) != want) {
      std::printf("%s: %d records: float %u is 0x%08x, expected 0x%08x\n", name.c_str(),
                  static_cast<int>(records), static_cast<unsigned>(k),
                  static_cast<unsigned>(bitsOf(out[k])), static_cast<unsigned>(want));
      return false;
    }
  }
  return agreesInPlace(kernel, name, raw, factors, expected);
}

// Whether the build's detection agrees, kernel by kernel, with the compiler runtime's.
bool detectionAgrees() {
  bool agrees = true;
  for (const NamedConvertKernel& kernel : convertKernels()) {
    const bool ours = runsHere(kernel);
    if (ours != testing::compilerRuntimeRuns(kernel.name)) {
      std::printf("%.*s: detected as %s, the compiler runtime says otherwise\n",
                  static_cast<int>(kernel.name.size()), kernel.name.data(),
                  ours ? "running" : "not running");
      agrees = false;
    }
  }
  std::printf("selected kernel: %.*s\n",
              static_cast<int>(kernelChosenFor(processorReport()).name.size()),
              kernelChosenFor(processorReport()).name.data());
  return agrees && selectedConvertKernel() == kernelChosenFor(processorReport()).convert;
}

}  // namespace
}  // namespace zarn::bench

int main() {
  using namespace zarn::bench;
  int failures = detectionAgrees() ? 0 : 1;
  for (const zarn::NamedConvertKernel& kernel : zarn::convertKernels()) {
    const std::string name{kernel.name};
    if (kernel.convert == &zarn::convertRecordsScalar) {
      continue;
    }
    if (!zarn::runsHere(kernel)) {
      std::printf("%s: skipped, this processor cannot run it\n", name.c_str());
      continue;
    }
    std::mt19937 random(2024);
    bool agrees = true;
    for (std::int32_t records = 1; records <= 2000 && agrees; ++records) {
      agrees = agreesForLength(kernel.convert, name, records, random);
    }
    std::printf("%s: %s\n", name.c_str(), agrees ? "agrees with the reference" : "DIFFERS");
    failures += agrees ? 0 : 1;
  }
  return failures == 0 ? 0 : 1;
}
