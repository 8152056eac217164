// The block conversion kernels: the reference against ZARN02_HEAD::sampleValue and
// independently computed values, and every other kernel against the reference, bit for bit,
// over every block length, every 24-bit sample value and the hard factors (zero, negative,
// subnormal, overflowing, infinite, NaN). Each kernel is tested whatever this processor
// would choose; one it cannot run is skipped. Then selection: which kernel a processor so
// reported gets, and the benches' way of choosing one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "bytes/codec.h"
#include "compiler_cpu_detection.h"
#include "guarded_pages.h"
#include "sd_fixture.h"
#include "sdfile/record_blocks.h"
#include "sdfile/sample_kernels.h"
#include "sdfile/zarn02_head.h"

namespace zarn {

// Names the kernel in the test's messages.
void PrintTo(const NamedConvertKernel& kernel, std::ostream* out) {
  *out << kernel.name;
}

namespace {

using testing::GuardedPages;

constexpr std::int32_t kChannels = zarn_head::kChannels;
constexpr std::int32_t kRecordBytes = zarn_head::kRecordBytes;

std::uint32_t bitsOf(float value) {
  return std::bit_cast<std::uint32_t>(value);
}
float floatOf(std::uint32_t bits) {
  return std::bit_cast<float>(bits);
}

// Scales as an SD header may carry them; their factors are what the kernels receive.
const std::vector<float>& hardScales() {
  static const std::vector<float> scales = {
      0.0f,
      -0.0f,
      1.0f,
      -1.0f,
      0.001f,
      -2.5e-7f,
      std::numeric_limits<float>::denorm_min(),
      floatOf(0x00000007u),               // subnormal
      floatOf(0x807fffffu),               // largest negative subnormal
      std::numeric_limits<float>::min(),  // smallest normal
      1.1754944e-38f * 0.75f,             // subnormal, factor normal
      3.0e-45f * 1.0e5f,                  // results on both sides of the normal range
      1.0e30f,                            // overflows for large samples only
      std::numeric_limits<float>::max(),  // factor overflows to infinity
      -std::numeric_limits<float>::max(),
      std::numeric_limits<float>::infinity(),  // infinity times a zero sample is NaN
      -std::numeric_limits<float>::infinity(),
      std::numeric_limits<float>::quiet_NaN(),
      floatOf(0xffc12345u),  // negative NaN with a payload
      floatOf(0x7f800001u),  // signalling NaN
  };
  return scales;
}

// Factors handed to a kernel directly, beyond those made from scales: subnormal factors
// (lost to a denormals-are-zero mode) and a signalling NaN that no scale could produce.
std::vector<float> hardFactors() {
  std::vector<float> factors;
  for (float scale : hardScales()) {
    factors.push_back(sampleFactor(scale));
  }
  factors.push_back(floatOf(0x00000001u));
  factors.push_back(floatOf(0x80123457u));
  factors.push_back(floatOf(0x7fa00001u));
  factors.push_back(floatOf(0x3eaaaaabu));  // 1/3 rounded: most products round
  return factors;
}

// The raw values at the ends and the middle of the 24-bit range, in file order.
constexpr std::array<std::array<std::uint8_t, 3>, 8> kExtremeSamples{{
    {0x00, 0x00, 0x80},  // -8388608
    {0xff, 0xff, 0x7f},  // 8388607
    {0xff, 0xff, 0xff},  // -1
    {0x01, 0x00, 0x00},  // 1
    {0x00, 0x00, 0x00},  // 0
    {0x00, 0x00, 0x40},  // 4194304
    {0xff, 0xff, 0xbf},  // -4194305
    {0x01, 0x00, 0x80},  // -8388607
}};

// Random record bytes; about one sample in four replaced by an extreme value.
std::vector<std::uint8_t> randomRecords(std::int32_t records, std::mt19937& random) {
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(records) * kRecordBytes);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> extreme(0, 4 * static_cast<int>(kExtremeSamples.size()) - 1);
  for (std::size_t sample = 0; sample < raw.size() / 3; ++sample) {
    const int pick = extreme(random);
    for (int i = 0; i < 3; ++i) {
      raw[3 * sample + i] = pick < static_cast<int>(kExtremeSamples.size())
                                ? kExtremeSamples[pick][i]
                                : static_cast<std::uint8_t>(byte(random));
    }
  }
  return raw;
}

std::array<float, kChannels> factorsFrom(const std::vector<float>& pool, std::size_t first) {
  std::array<float, kChannels> factors{};
  for (std::int32_t channel = 0; channel < kChannels; ++channel) {
    factors[channel] = pool[(first + 7 * channel) % pool.size()];
  }
  return factors;
}

// Where `actual` first differs in its bits from `expected`, as a readable line; empty when
// they agree.
std::string firstDifference(const std::vector<float>& expected, const float* actual) {
  for (std::size_t k = 0; k < expected.size(); ++k) {
    if (bitsOf(expected[k]) != bitsOf(actual[k])) {
      char line[160];
      std::snprintf(line, sizeof line,
                    "float %zu (record %zu, channel %zu): 0x%08x expected, 0x%08x", k,
                    k / kChannels, k % kChannels + 1, bitsOf(expected[k]), bitsOf(actual[k]));
      return line;
    }
  }
  return {};
}

// The floating-point control state the kernels run under: rounding, flush-to-zero and
// denormals-are-zero on x86, where a kernel must neither change it nor depend on a change.
std::uint32_t floatingPointControl() {
#if defined(__i386__) || defined(__x86_64__)
  return _mm_getcsr();
#else
  return 0;
#endif
}

std::vector<float> referenceOf(const std::vector<std::uint8_t>& raw,
                               const std::array<float, kChannels>& factors) {
  const auto records = static_cast<std::int32_t>(raw.size() / kRecordBytes);
  std::vector<float> out(static_cast<std::size_t>(records) * kChannels);
  convertRecordsScalar(raw.data(), records, factors.data(), out.data());
  return out;
}

// --- The reference -------------------------------------------------------------------

TEST(ReferenceKernel, GivesTheValuesOfIndependentArithmetic) {
  struct Case {
    std::array<std::uint8_t, 3> raw;
    float scale;
    std::uint32_t expectedBits;
  };
  const Case cases[] = {
      {{0x01, 0x00, 0x00}, 1.0f, bitsOf(1000.0f)},
      {{0xff, 0xff, 0xff}, 1.0f, bitsOf(-1000.0f)},
      {{0xff, 0xff, 0x7f}, 1.0f, bitsOf(8388607000.0f)},
      {{0x00, 0x00, 0x80}, 1.0f, bitsOf(-8388608000.0f)},
      {{0xff, 0xff, 0xff}, 0.0f, 0x80000000u},  // negative zero
      {{0x01, 0x00, 0x00}, -0.0f, 0x80000000u},
      {{0x00, 0x00, 0x00}, -1.0f, 0x80000000u},
      {{0x00, 0x00, 0x00}, std::numeric_limits<float>::infinity(), 0xffc00000u},  // 0 x inf
      {{0xff, 0xff, 0x7f}, 1.0e30f, bitsOf(std::numeric_limits<float>::infinity())},
      // 1 x 256 x (2^-149 x 3.90625 -> 2^-147): 2^-139, subnormal and exact.
      {{0x01, 0x00, 0x00}, std::numeric_limits<float>::denorm_min(), 0x00000400u},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, kRecordBytes> record{};
    std::copy(c.raw.begin(), c.raw.end(), record.begin() + 6);  // channel 3
    const std::array<float, kChannels> factors{1.0f, 1.0f, sampleFactor(c.scale), 1.0f, 1.0f};
    float out[kChannels];
    convertRecordsScalar(record.data(), 1, factors.data(), out);
    EXPECT_EQ(bitsOf(out[2]), c.expectedBits) << "raw " << int{c.raw[0]} << " " << int{c.raw[1]}
                                              << " " << int{c.raw[2]} << ", scale " << c.scale;
  }
}

TEST(ReferenceKernel, AgreesWithSampleValueAndTheFixtureForEveryHardScale) {
  std::mt19937 random(11);
  const std::vector<float>& scales = hardScales();
  for (std::size_t first = 0; first < scales.size(); ++first) {
    ZARN02_HEAD sdHeader;
    for (std::int32_t channel = 1; channel <= kChannels; ++channel) {
      putFloat32(sdHeader.bytes, zarn_head::channelFloatOffset(zarn_head::kChannelScale, channel),
                 scales[(first + 3 * channel) % scales.size()]);
    }
    std::array<float, kChannels> factors{};
    for (std::int32_t channel = 1; channel <= kChannels; ++channel) {
      factors[channel - 1] = sampleFactor(sdHeader.channelScale(channel));
    }
    const std::vector<std::uint8_t> raw = randomRecords(64, random);
    const std::vector<float> out = referenceOf(raw, factors);
    for (std::size_t k = 0; k < out.size(); ++k) {
      const std::int32_t channel = static_cast<std::int32_t>(k % kChannels) + 1;
      const std::span<const std::uint8_t, 3> sample{raw.data() + 3 * k, 3};
      ASSERT_EQ(bitsOf(out[k]), bitsOf(sdHeader.sampleValue(sample, channel))) << "float " << k;
      const std::int32_t s = rawSampleTimes256(sample.data()) / 256;
      const float expected = fixture::expectedSample(s, sdHeader.channelScale(channel));
      if (!std::isnan(expected)) {  // NaN payloads may differ with operand order
        ASSERT_EQ(bitsOf(out[k]), bitsOf(expected)) << "float " << k << ", sample " << s;
      } else {
        ASSERT_TRUE(std::isnan(out[k])) << "float " << k;
      }
    }
  }
}

// --- Every kernel against the reference ------------------------------------------------

class EveryKernel : public ::testing::TestWithParam<NamedConvertKernel> {
 protected:
  void SetUp() override {
    if (!runsHere(GetParam())) {
      GTEST_SKIP() << "this processor or its operating system does not run the " << GetParam().name
                   << " kernel (CPUID, XGETBV): not tested here";
    }
  }
  ConvertKernel kernel() const { return GetParam().convert; }
};

// Raw bytes end exactly where their allocation ends, from a start that varies, so that a
// read past the block is seen by AddressSanitizer and an alignment assumption breaks.
// Floats go to a buffer with guard values after it.
TEST_P(EveryKernel, MatchesTheReferenceForEveryBlockLengthUpTo2000) {
  constexpr std::int32_t kGuardFloats = 16;
  constexpr std::uint32_t kGuardBits = 0x7fc0dead;
  std::mt19937 random(2024);
  const std::vector<float> pool = hardFactors();
  for (std::int32_t records = 1; records <= 2000; ++records) {
    const std::vector<std::uint8_t> recordBytes = randomRecords(records, random);
    const std::size_t shift = static_cast<std::size_t>(records) % 32;
    std::vector<std::uint8_t> raw(shift + recordBytes.size());
    std::copy(recordBytes.begin(), recordBytes.end(), raw.begin() + shift);
    const std::array<float, kChannels> factors = factorsFrom(pool, records);
    const std::vector<float> expected = referenceOf(recordBytes, factors);

    std::vector<float> out(expected.size() + kGuardFloats + 1, floatOf(kGuardBits));
    float* const start = out.data() + records % 2;  // every other length misaligned
    const std::uint32_t controlBefore = floatingPointControl();
    kernel()(raw.data() + shift, records, factors.data(), start);
    ASSERT_EQ(floatingPointControl(), controlBefore) << "the kernel left a changed control state";

    ASSERT_EQ(firstDifference(expected, start), "") << records << " records";
    for (float* guard = start + expected.size(); guard < start + expected.size() + kGuardFloats;
         ++guard) {
      ASSERT_EQ(bitsOf(*guard), kGuardBits) << "written past the block of " << records;
    }
  }
}

// Each 24-bit value meets each channel once, under factors whose products round, become
// subnormal, overflow, or are zeros of either sign.
TEST_P(EveryKernel, MatchesTheReferenceForEverySampleValue) {
  constexpr std::int32_t kValues = 1 << 24;
  constexpr std::int32_t kBlockSamples = kBlockRecords * kChannels;
  const std::array<float, kChannels> factors{
      floatOf(0x00b00001u),  // subnormal: results subnormal, rounded
      floatOf(0x3eaaaaabu),  // 1/3: most products round
      3.0e32f,               // infinite from |s| of about 2^12 up
      floatOf(0x80000003u),  // negative subnormal
      -0.0f,
  };
  std::vector<std::uint8_t> raw(kBlockRecords * kRecordBytes);
  std::vector<float> out(kBlockSamples);
  for (std::int32_t shift = 0; shift < kChannels; ++shift) {
    // Sample positions shift + k carry the values k = 0 .. 2^24 - 1; the first `shift`
    // positions repeat the last values.
    for (std::int64_t firstPosition = 0; firstPosition < kValues + shift;
         firstPosition += kBlockSamples) {
      for (std::int32_t i = 0; i < kBlockSamples; ++i) {
        const auto value = static_cast<std::uint32_t>((firstPosition + i - shift) & (kValues - 1));
        raw[3 * i] = static_cast<std::uint8_t>(value);
        raw[3 * i + 1] = static_cast<std::uint8_t>(value >> 8);
        raw[3 * i + 2] = static_cast<std::uint8_t>(value >> 16);
      }
      const std::vector<float> expected = referenceOf(raw, factors);
      kernel()(raw.data(), kBlockRecords, factors.data(), out.data());
      ASSERT_EQ(firstDifference(expected, out.data()), "")
          << "block at sample position " << firstPosition << ", shift " << shift;
    }
  }
}

// The reference too: on processors without vector kernels it is the plug-in's kernel.
using AnyKernel = EveryKernel;

// The raw records right against a no-access page, after them and then before them, for
// every block length: a load past the last record or before the first faults natively,
// without a sanitiser.
TEST_P(AnyKernel, ReadsNothingBeyondEitherEndOfTheRawBlock) {
  std::mt19937 random(7);
  const std::vector<float> pool = hardFactors();
  const GuardedPages pages(kRawBlockBytes);
  ASSERT_TRUE(pages.mapped());
  std::vector<float> out(kSampleBlockFloats);
  for (std::int32_t records = 1; records <= kBlockRecords; ++records) {
    const std::vector<std::uint8_t> recordBytes = randomRecords(records, random);
    const std::array<float, kChannels> factors = factorsFrom(pool, records);
    const std::vector<float> expected = referenceOf(recordBytes, factors);
    for (std::uint8_t* const raw : {pages.endingAfter(recordBytes.size()), pages.start()}) {
      std::copy(recordBytes.begin(), recordBytes.end(), raw);
      kernel()(raw, records, factors.data(), out.data());
      ASSERT_EQ(firstDifference(expected, out.data()), "")
          << records << " records, " << (raw == pages.start() ? "after" : "before") << " a guard";
    }
  }
}

// The block as the plug-in lays it out: floats at its start, the raw records read in at
// block_layout::kRawOffset and converted in place, the block's end against a no-access page.
TEST_P(AnyKernel, ConvertsInPlaceInThePluginsBlockLayout) {
  std::mt19937 random(5);
  const std::vector<float> pool = hardFactors();
  const GuardedPages pages(block_layout::kBytes);
  ASSERT_TRUE(pages.mapped());
  std::uint8_t* const block = pages.endingAfter(block_layout::kBytes);
  for (std::int32_t records = 1; records <= kBlockRecords; ++records) {
    const std::vector<std::uint8_t> recordBytes = randomRecords(records, random);
    const std::array<float, kChannels> factors = factorsFrom(pool, records + 3);
    const std::vector<float> expected = referenceOf(recordBytes, factors);
    std::uint8_t* const raw = block + block_layout::kRawOffset;
    std::copy(recordBytes.begin(), recordBytes.end(), raw);
    auto* const floats = reinterpret_cast<float*>(block);
    kernel()(raw, records, factors.data(), floats);
    ASSERT_EQ(firstDifference(expected, floats), "") << records << " records";
  }
}

TEST_P(EveryKernel, ConvertsNothingForNoRecordsOrANegativeCount) {
  const std::vector<std::uint8_t> raw(kRecordBytes * 4, 0x55);
  const std::array<float, kChannels> factors{1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
  for (const std::int32_t records : {0, -1, -2000, std::numeric_limits<std::int32_t>::min()}) {
    std::vector<float> out(kChannels * 4, 42.0f);
    kernel()(raw.data(), records, factors.data(), out.data());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float f) { return f == 42.0f; }))
        << records << " records";
  }
}

std::string kernelName(const ::testing::TestParamInfo<NamedConvertKernel>& info) {
  return std::string{info.param.name};
}

std::vector<NamedConvertKernel> kernelsBeyondTheReference() {
  const auto all = convertKernels();
  return {all.begin() + 1, all.end()};
}

INSTANTIATE_TEST_SUITE_P(Kernels, EveryKernel, ::testing::ValuesIn(kernelsBeyondTheReference()),
                         kernelName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EveryKernel);  // a build with the reference only
INSTANTIATE_TEST_SUITE_P(Kernels, AnyKernel, ::testing::ValuesIn(convertKernels()), kernelName);

// --- Selection -----------------------------------------------------------------------

#if defined(__i386__) || defined(__x86_64__)
// The bits as the processor manuals give them, written out apart from the library's.
constexpr std::uint32_t kSsse3 = 1u << 9;       // leaf 1, ECX
constexpr std::uint32_t kOsxsave = 1u << 27;    // leaf 1, ECX
constexpr std::uint32_t kAvx = 1u << 28;        // leaf 1, ECX
constexpr std::uint32_t kAvx2 = 1u << 5;        // leaf 7, EBX
constexpr std::uint32_t kAvx512f = 1u << 16;    // leaf 7, EBX
constexpr std::uint32_t kAvx512bw = 1u << 30;   // leaf 7, EBX
constexpr std::uint32_t kAvx512vbmi = 1u << 1;  // leaf 7, ECX
// XCR0: x87 and SSE, then the upper halves of ymm (bit 2), then opmask (5), the upper
// halves of zmm0-15 (6) and zmm16-31 (7).
constexpr std::uint64_t kYmmSaved = 0x07;
constexpr std::uint64_t kZmmSaved = 0xE7;

constexpr std::uint32_t kLeaf1 = kSsse3 | kOsxsave | kAvx;
constexpr std::uint32_t kVbmiEbx = kAvx2 | kAvx512f | kAvx512bw;

TEST(KernelSelection, TakesTheFastestKernelTheProcessorAndItsSystemRun) {
  struct Case {
    const char* what;
    ProcessorReport report;
    std::string_view expected;
  };
  const Case cases[] = {
      {"nothing beyond the SSE2 baseline", {}, "sse2"},
      {"SSSE3", {kSsse3, 0, 0, 0}, "ssse3"},
      {"AVX2, ymm state saved", {kLeaf1, kAvx2, 0, kYmmSaved}, "avx2"},
      {"AVX2, ymm state not saved", {kLeaf1, kAvx2, 0, 0x03}, "ssse3"},
      {"AVX2 without OSXSAVE: XCR0 not to be trusted",
       {kSsse3 | kAvx, kAvx2, 0, kYmmSaved},
       "ssse3"},
      {"AVX2 without AVX", {kSsse3 | kOsxsave, kAvx2, 0, kYmmSaved}, "ssse3"},
      {"VBMI, zmm state saved", {kLeaf1, kVbmiEbx, kAvx512vbmi, kZmmSaved}, "avx512vbmi"},
      {"VBMI, the system saves ymm state only", {kLeaf1, kVbmiEbx, kAvx512vbmi, kYmmSaved}, "avx2"},
      {"VBMI, opmask state not saved",
       {kLeaf1, kVbmiEbx, kAvx512vbmi, kZmmSaved & ~0x20ull},
       "avx2"},
      {"VBMI, upper halves of zmm0-15 not saved",
       {kLeaf1, kVbmiEbx, kAvx512vbmi, kZmmSaved & ~0x40ull},
       "avx2"},
      {"VBMI, zmm16-31 not saved", {kLeaf1, kVbmiEbx, kAvx512vbmi, kZmmSaved & ~0x80ull}, "avx2"},
      {"VBMI, zmm state saved but not ymm",
       {kLeaf1, kVbmiEbx, kAvx512vbmi, kZmmSaved & ~0x04ull},
       "ssse3"},
      {"VBMI, SSE state not saved", {kLeaf1, kVbmiEbx, kAvx512vbmi, kZmmSaved & ~0x02ull}, "ssse3"},
      {"VBMI without OSXSAVE", {kSsse3 | kAvx, kVbmiEbx, kAvx512vbmi, kZmmSaved}, "ssse3"},
      {"AVX-512 F and BW without VBMI", {kLeaf1, kVbmiEbx, 0, kZmmSaved}, "avx2"},
      {"VBMI without AVX-512 BW", {kLeaf1, kAvx2 | kAvx512f, kAvx512vbmi, kZmmSaved}, "avx2"},
      {"VBMI without AVX-512 F", {kLeaf1, kAvx2 | kAvx512bw, kAvx512vbmi, kZmmSaved}, "avx2"},
      {"every bit set", {~0u, ~0u, ~0u, ~0ull}, "avx512vbmi"},
      {"every bit set but the zmm states", {~0u, ~0u, ~0u, ~0xE0ull}, "avx2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kernelChosenFor(c.report).name, c.expected) << c.what;
  }
}
#endif

TEST(KernelSelection, AgreesWithTheCompilerRuntimesDetectionOnThisProcessor) {
  for (const NamedConvertKernel& kernel : convertKernels()) {
    EXPECT_EQ(runsHere(kernel), testing::compilerRuntimeRuns(kernel.name)) << kernel.name;
  }
  const NamedConvertKernel& chosen = kernelChosenFor(processorReport());
  EXPECT_EQ(selectedConvertKernel(), chosen.convert);
  EXPECT_EQ(selectedConvertKernel(), selectedConvertKernel());
  ::testing::Test::RecordProperty("selected_kernel", std::string{chosen.name});
  std::printf("selected kernel on this processor: %s\n", std::string{chosen.name}.c_str());
#if defined(__x86_64__)
  EXPECT_NE(selectedConvertKernel(), &convertRecordsScalar) << "SSE2 is always there";
#endif
}

void notAKernel(const std::uint8_t*, std::int32_t, const float*, float*) {}

// The benches' way to measure one kernel after another through the import.
TEST(KernelSelection, TakesAKernelThisProcessorRunsWhenToldAndRefusesAnyOther) {
  const ConvertKernel chosen = kernelChosenFor(processorReport()).convert;
  EXPECT_FALSE(useConvertKernel(&notAKernel));
  EXPECT_FALSE(useConvertKernel(nullptr));
  EXPECT_EQ(selectedConvertKernel(), chosen);
  for (const NamedConvertKernel& kernel : convertKernels()) {
    const ConvertKernel before = selectedConvertKernel();
    const bool taken = useConvertKernel(kernel.convert);
    EXPECT_EQ(taken, runsHere(kernel)) << kernel.name;
    EXPECT_EQ(selectedConvertKernel(), taken ? kernel.convert : before) << kernel.name;
  }
  ASSERT_TRUE(useConvertKernel(chosen));
  EXPECT_EQ(selectedConvertKernel(), chosen);
}

}  // namespace
}  // namespace zarn
