// StreamPacker against libmseed's msr_pack driven as the archive first drove it: the same
// records byte for byte, handed to the sink at the same calls, for both encodings, traces of
// every length around a record's, any chunking, several traces of a stream (parts of longer
// ones among them), slow, odd and too-fast rates, and counts and float bits of every kind;
// the records read back by libmseed into exactly the samples; a failing sink or counts too
// far apart stop both at the same record.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/time.h"
#include "common/tool_error.h"
#include "mseed_read.h"
#include "packer_runs.h"
#include "sd_fixture.h"
#include "seed/mseed_records.h"

namespace zarn::sdtool::testing {
namespace {

namespace fx = fixture;

const MicroTime kOrigin = 1709251170 * kMicrosecondsPerSecond + 123457;
constexpr MicroTime kHour = 3600 * kMicrosecondsPerSecond;
// Appended a chunk at a time; the last, everything in one append.
constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();
const std::size_t kChunks[] = {1, 7, 1000, 2000, 65536, kWhole};
// The most samples a Steim-2 record of 4096 bytes could be given before one is packed.
constexpr std::size_t kSteim2HeldBack = 62 * 105;

std::string chunkText(std::size_t chunk) {
  return chunk == kWhole ? "one append" : "chunks of " + std::to_string(chunk);
}

// Counts of +-2000 about a slow drift, as a quiet sensor gives.
std::vector<SampleWord> noise(std::size_t count, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<SampleWord> step(-2000, 2000);
  std::vector<SampleWord> counts(count);
  for (std::size_t i = 0; i < count; ++i) {
    counts[i] = static_cast<SampleWord>(i / 100) + step(random);
  }
  return counts;
}

// The 24-bit extremes side by side, long constant runs at each, and steps of every width.
std::vector<SampleWord> countsOfEveryKind() {
  std::vector<SampleWord> counts;
  constexpr SampleWord kLowest = -8388608;
  constexpr SampleWord kHighest = 8388607;
  for (int i = 0; i < 9000; ++i) {
    counts.push_back(i % 2 == 0 ? kLowest : kHighest);
  }
  counts.insert(counts.end(), 14000, kHighest);
  counts.insert(counts.end(), 7000, 0);
  counts.insert(counts.end(), 6497, kLowest);
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    const int bits = 1 + (i / 37) % 24;
    counts.push_back(static_cast<SampleWord>(random() >> (32 - bits)) - (1 << (bits - 1)));
  }
  return counts;
}

// Float bits of every kind: NaNs with payloads (quiet and signalling, either sign), both
// infinities, -0.0, denormals and the largest floats, among random bits.
std::vector<SampleWord> floatBitsOfEveryKind() {
  const std::uint32_t special[] = {0x7FC00001u, 0xFFC12345u, 0x7F800001u, 0xFFBFFFFFu,
                                   0x7F800000u, 0xFF800000u, 0x80000000u, 0x00000000u,
                                   0x00000001u, 0x807FFFFFu, 0x7F7FFFFFu, 0xFF7FFFFFu};
  std::mt19937 random(3);
  std::vector<SampleWord> bits(30000);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    const std::uint32_t word = i % 3 == 0 ? special[i / 3 % std::size(special)] : random();
    bits[i] = static_cast<SampleWord>(word);
  }
  return bits;
}

std::vector<Stream> streams() {
  std::vector<Stream> all;
  const auto recordRoom = [](SampleEncoding encoding) {
    return encoding == SampleEncoding::float32 ? static_cast<std::size_t>(float32RecordSamples())
                                               : kSteim2HeldBack;
  };
  for (const SampleEncoding encoding : {SampleEncoding::float32, SampleEncoding::steim2}) {
    const std::string name = encoding == SampleEncoding::float32 ? "float32" : "steim2";
    const std::size_t room = recordRoom(encoding);
    for (const std::size_t length :
         {std::size_t{0}, std::size_t{1}, room - 1, room, room + 1, std::size_t{70001}}) {
      all.push_back({name + ", a trace of " + std::to_string(length),
                     encoding,
                     100.0f,
                     {{kOrigin, 0, noise(length)}}});
    }
    all.push_back({name + ", traces continued from earlier days and one of a sample",
                   encoding,
                   4321.123f,
                   {{kOrigin, 12345, noise(30000, 2)},
                    {kOrigin + kHour, 0, noise(1, 3)},
                    {kOrigin + 2 * kHour, 987654321, noise(9000, 4)},
                    {kOrigin + 2 * kHour + 1, 5, noise(room + 3, 5)}}});
    all.push_back({name + ", one sample in 1000 seconds",
                   encoding,
                   0.001f,
                   {{kOrigin, 0, noise(3000)}, {kOrigin + 1000 * kHour, 77, noise(2100)}}});
    all.push_back({name + ", faster than factor and multiplier reach",
                   encoding,
                   2.0e9f,
                   {{kOrigin, 0, noise(5000)}, {kOrigin + 1, 3, noise(40)}}});
  }
  all.push_back({"steim2, 24-bit extremes, constant runs and steps of every width",
                 SampleEncoding::steim2,
                 250.0f,
                 {{kOrigin, 0, countsOfEveryKind()}, {kOrigin + kHour, 0, countsOfEveryKind()}}});
  // Records starting either side of 1970 and of 1900, on the last day of a leap year, a leap
  // day, the end of 2999, and between ten-thousandths of a second.
  std::vector<Trace> calendar;
  for (const MicroTime origin :
       {MicroTime{-631152000} * kMicrosecondsPerSecond - 1, MicroTime{0},
        MicroTime{-2208988800} * kMicrosecondsPerSecond - 50,
        MicroTime{1735689599} * kMicrosecondsPerSecond + 999951,
        MicroTime{1709164800} * kMicrosecondsPerSecond + 49,
        MicroTime{32503680000} * kMicrosecondsPerSecond - 3 * kMicrosecondsPerSecond}) {
    calendar.push_back({origin, 0, noise(1500)});
  }
  all.push_back({"float32, starts across the calendar", SampleEncoding::float32, 333.0f, calendar});
  all.push_back({"float32, float bits of every kind",
                 SampleEncoding::float32,
                 200.0f,
                 {{kOrigin, 0, floatBitsOfEveryKind()}}});
  return all;
}

TEST(StreamPackerIdentity, EveryStreamAndChunkingGivesLibmseedsRecordsAtTheSameCalls) {
  for (const Stream& stream : streams()) {
    for (const std::size_t chunk : kChunks) {
      SCOPED_TRACE(stream.name + ", " + chunkText(chunk));
      const Output theirs = runLibmseed(stream, {chunk});
      const Output ours = runOurs(stream, {chunk});
      EXPECT_EQ(difference(ours, theirs), "");
    }
  }
}

TEST(StreamPackerIdentity, RecordsReadBackIntoExactlyTheSamples) {
  fx::TempDir dir;
  for (const Stream& stream : streams()) {
    SCOPED_TRACE(stream.name);
    const Output ours = runOurs(stream, {2000});
    if (ours.bytes.empty()) {
      continue;  // no samples, no file to read
    }
    const auto path = dir / "stream.mseed";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(ours.bytes.data()),
               static_cast<std::streamsize>(ours.bytes.size()));
    std::vector<SampleWord> expected;
    for (const Trace& trace : stream.traces) {
      expected.insert(expected.end(), trace.samples.begin(), trace.samples.end());
    }
    std::vector<SampleWord> read;
    for (const ReadRecord& record : readRecords(path.string())) {
      EXPECT_EQ(record.blockette100, stream.rate);
      read.insert(read.end(), record.words.begin(), record.words.end());
    }
    EXPECT_TRUE(read == expected) << read.size() << " samples read of " << expected.size();
  }
}

// A million records (a billion float32 samples, appended from one block of zeros) over two
// traces: the numbers run on from the first trace into the second and wrap after 999999.
TEST(StreamPackerIdentity, SequenceNumbersRunOnOverTracesAndWrapAfter999999) {
  const auto perRecord = static_cast<std::size_t>(float32RecordSamples());
  const std::vector<SampleWord> zeros(64 * perRecord, 0);
  std::size_t records = 0;
  std::vector<std::string> numbers;
  StreamPacker packer("stream.mseed", kCodes, 100.0f, SampleEncoding::float32,
                      [&](std::span<const std::uint8_t> record) {
                        if (++records >= 999997 && records <= 1000001) {
                          numbers.emplace_back(record.begin(), record.begin() + 6);
                        }
                      });
  const auto appendRecords = [&](std::size_t count) {
    for (std::size_t left = count * perRecord; left > 0;) {
      const std::size_t chunk = std::min(left, zeros.size());
      packer.append(std::span(zeros).first(chunk));
      left -= chunk;
    }
  };
  packer.startTrace(kOrigin);
  appendRecords(999998);
  packer.startTrace(kOrigin + 1000 * kHour, 77);
  appendRecords(3);
  packer.finish();
  EXPECT_EQ(records, 1000001u);
  EXPECT_EQ(numbers, (std::vector<std::string>{"999997", "999998", "999999", "000001", "000002"}));
}

// The export cuts float32 traces into whole records by this count.
TEST(StreamPackerIdentity, Float32RecordSamplesIsWhatLibmseedsFullRecordsHold) {
  const Stream stream{"", SampleEncoding::float32, 100.0f, {{kOrigin, 0, noise(3000)}}};
  const Output theirs = runLibmseed(stream, {3000});
  ASSERT_GE(theirs.bytes.size(), 2u * kMseedRecordLength);
  constexpr std::size_t kSampleCountOffset = 30;
  const std::int64_t full =
      theirs.bytes[kSampleCountOffset] << 8 | theirs.bytes[kSampleCountOffset + 1];
  EXPECT_EQ(float32RecordSamples(), full);
}

// Counts whose difference at `index` needs 31 bits: no Steim-2 word holds it.
std::vector<SampleWord> countsWithAJumpAt(std::size_t index) {
  std::vector<SampleWord> counts = noise(40000);
  counts[index] = 1 << 30;
  return counts;
}

TEST(StreamPackerIdentity, AFailureStopsThePackingAtTheSameRecordAsLibmseeds) {
  struct Case {
    std::string name;
    Stream stream;
    std::size_t failAt;
    std::string failure;
  };
  const std::vector<Case> cases{
      {"float32, the first record's sink fails",
       {"", SampleEncoding::float32, 100.0f, {{kOrigin, 0, noise(40000)}}},
       1,
       "sink failed"},
      {"steim2, the third record's sink fails",
       {"", SampleEncoding::steim2, 100.0f, {{kOrigin, 0, noise(40000)}}},
       3,
       "sink failed"},
      {"steim2, a jump in the sixth record",
       {"", SampleEncoding::steim2, 100.0f, {{kOrigin, 0, countsWithAJumpAt(10000)}}},
       0,
       "ToolError"},
      {"steim2, a jump at the second count",
       {"", SampleEncoding::steim2, 100.0f, {{kOrigin, 0, countsWithAJumpAt(1)}}},
       0,
       "ToolError"},
      {"steim2, a jump at the first count of a second trace",
       {"",
        SampleEncoding::steim2,
        100.0f,
        {{kOrigin, 0, noise(3000)}, {kOrigin + kHour, 0, std::vector<SampleWord>(10, 1 << 30)}}},
       0,
       "ToolError"},
  };
  for (const Case& c : cases) {
    for (const std::size_t chunk : {std::size_t{7}, std::size_t{2000}, kWhole}) {
      SCOPED_TRACE(c.name + ", " + chunkText(chunk));
      const Output theirs = runLibmseed(c.stream, {chunk}, c.failAt);
      const Output ours = runOurs(c.stream, {chunk}, c.failAt);
      EXPECT_EQ(theirs.failure, c.failure);
      EXPECT_EQ(difference(ours, theirs), "");
    }
  }
}

TEST(StreamPackerIdentity, APackerThatFailedPacksNoMore) {
  std::size_t records = 0;
  StreamPacker packer("stream.mseed", kCodes, 100.0f, SampleEncoding::steim2,
                      [&records](std::span<const std::uint8_t>) {
                        if (++records == 2) {
                          throw std::runtime_error("sink failed");
                        }
                      });
  packer.startTrace(kOrigin);
  EXPECT_THROW(packer.append(noise(20000)), std::runtime_error);
  EXPECT_EQ(records, 2u);
  EXPECT_THROW(packer.append(noise(20000)), std::runtime_error);
  EXPECT_THROW(packer.startTrace(kOrigin + kHour), std::runtime_error);
  EXPECT_THROW(packer.finish(), std::runtime_error);
  EXPECT_EQ(records, 2u) << "no record after the failure";

  StreamPacker refused("day.mseed", kCodes, 100.0f, SampleEncoding::steim2,
                       [](std::span<const std::uint8_t>) {});
  refused.startTrace(kOrigin);
  try {
    refused.append(countsWithAJumpAt(5));
    refused.finish();
    ADD_FAILURE() << "counts too far apart were packed";
  } catch (const ToolError& error) {
    EXPECT_EQ(error.file(), "day.mseed");
    EXPECT_NE(std::string(error.what()).find("30 bits"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace zarn::sdtool::testing
