// miniSEED records as the packer makes them, read back with libmseed: every record starts at
// its first sample's time on the trace's grid (also a part of a trace packed on its own, and
// past the records libmseed makes in one call), sequence numbers run on over the traces of a
// stream and wrap after 999999, and records read back join into traces within half a sample.
#include <gtest/gtest.h>

#include <libmseed.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/time.h"
#include "common/tool_error.h"
#include "mseed_read.h"
#include "sd_fixture.h"
#include "seed/mseed_records.h"

namespace zarn::sdtool::testing {
namespace {

namespace fx = fixture;

const StreamCodes kCodes{"XX", "ST01", "", "HHZ"};

std::vector<SampleWord> samplesOf(std::size_t count) {
  std::vector<SampleWord> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<SampleWord>((i * 7919) % 20001) - 10000;
  }
  return samples;
}

struct Packed {
  std::vector<std::uint8_t> bytes;
  std::vector<ReadRecord> records;
};

// Packs each trace (start, first sample of the whole trace, samples) in turn into one stream.
struct TracePart {
  MicroTime origin;
  std::int64_t firstSample;
  std::vector<SampleWord> samples;
};

Packed pack(const fx::TempDir& dir, float rate, SampleEncoding encoding,
            const std::vector<TracePart>& parts) {
  Packed packed;
  StreamPacker packer("test.mseed", kCodes, rate, encoding,
                      [&packed](std::span<const std::uint8_t> record) {
                        packed.bytes.insert(packed.bytes.end(), record.begin(), record.end());
                      });
  for (const TracePart& part : parts) {
    packer.startTrace(part.origin, part.firstSample);
    packer.append(part.samples);
  }
  packer.finish();
  const auto path = dir / "packed.mseed";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(packed.bytes.data()),
             static_cast<std::streamsize>(packed.bytes.size()));
  packed.records = readRecords(path.string());
  return packed;
}

TEST(RecordPacking, EveryRecordStartsOnTheTracesGridAndSequenceNumbersRunOn) {
  fx::TempDir dir;
  const float rate = 4321.123f;
  const MicroTime origin = 1709251170 * kMicrosecondsPerSecond;
  const MicroTime second = origin + 3600 * kMicrosecondsPerSecond;
  // A part of a longer trace from its sample 12345, then a trace of its own; more samples than
  // libmseed packs in one call.
  const std::vector<TracePart> parts{{origin, 12345, samplesOf(150000)},
                                     {second, 0, samplesOf(70001)}};
  for (const SampleEncoding encoding : {SampleEncoding::float32, SampleEncoding::steim2}) {
    SCOPED_TRACE(encoding == SampleEncoding::float32 ? "float32" : "steim2");
    const Packed packed = pack(dir, rate, encoding, parts);
    ASSERT_FALSE(packed.records.empty());
    std::size_t part = 0;
    std::int64_t index = parts[0].firstSample;
    std::int64_t inPart = 0;
    std::int32_t sequence = 0;
    for (const ReadRecord& record : packed.records) {
      if (inPart == static_cast<std::int64_t>(parts[part].samples.size())) {
        ++part;
        ASSERT_LT(part, parts.size());
        index = parts[part].firstSample;
        inPart = 0;
      }
      EXPECT_EQ(record.start, sampleTime(parts[part].origin, index, rate))
          << "record " << record.sequence << " from sample " << index;
      EXPECT_EQ(record.sequence, ++sequence);
      EXPECT_EQ(record.blockette100, rate);
      EXPECT_TRUE(record.hasBlockette1001);
      for (std::size_t i = 0; i < record.words.size(); ++i) {
        ASSERT_EQ(record.words[i], parts[part].samples[static_cast<std::size_t>(inPart) + i]);
      }
      index += static_cast<std::int64_t>(record.words.size());
      inPart += static_cast<std::int64_t>(record.words.size());
    }
    EXPECT_EQ(part, 1u);
    EXPECT_EQ(inPart, 70001);
  }
}

TEST(RecordPacking, RecordsNumberedOnFromThoseBeforeThemWrapAfter999999) {
  std::vector<std::uint8_t> records(3 * kMseedRecordLength, 'x');
  EXPECT_EQ(numberRecords(records, 999998), 1000001);
  for (const auto& [record, digits] : {std::pair{0, "999999"}, {1, "000001"}, {2, "000002"}}) {
    const auto at = records.begin() + record * kMseedRecordLength;
    EXPECT_EQ(std::string(at, at + 6), digits) << record;
    EXPECT_EQ(at[6], 'x') << "only the sequence number is written";
  }
  EXPECT_EQ(numberRecords(std::span(records).first(kMseedRecordLength), 0), 1);
  EXPECT_EQ(std::string(records.begin(), records.begin() + 6), "000001");
}

// Two traces of 100 Hz, the second starting `late` microseconds after the first's next sample
// would: within half a sample (5000 us) they read back as one trace.
TEST(RecordPacking, RecordsReadBackJoinWithinHalfASample) {
  fx::TempDir dir;
  const MicroTime origin = 1709251170 * kMicrosecondsPerSecond;
  const std::vector<SampleWord> first = samplesOf(3000);
  const MicroTime next = sampleTime(origin, 3000, 100.0);
  struct Case {
    MicroTime late;
    std::size_t traces;
  };
  for (const Case c : {Case{0, 1}, Case{5000, 1}, Case{-5000, 1}, Case{5001, 2}, Case{-5001, 2}}) {
    SCOPED_TRACE(c.late);
    pack(dir, 100.0f, SampleEncoding::steim2,
         {{origin, 0, first}, {next + c.late, 0, samplesOf(2000)}});
    const std::vector<StoredTrace> traces = readStoredTraces((dir / "packed.mseed").string());
    ASSERT_EQ(traces.size(), c.traces);
    EXPECT_EQ(traces[0].start, origin);
    EXPECT_EQ(traces[0].codes, kCodes);
    EXPECT_EQ(traces[0].encoding, SampleEncoding::steim2);
    EXPECT_EQ(traces.back().samples.size(), c.traces == 1 ? 5000u : 2000u);
  }
}

// Streamed a record at a time, a day file gives the samples readStoredTraces gives, in the
// same order and at the same times, also past the reader's buffer of two of the largest
// records (a float32 file of 2.4 MB); a file cut inside a record hands on the records before
// it and then fails naming the cut one.
TEST(RecordPacking, RecordsStreamedOneAtATimeAreTheTracesRecords) {
  fx::TempDir dir;
  const MicroTime origin = 1709251170 * kMicrosecondsPerSecond;
  const MicroTime later = origin + 7200 * kMicrosecondsPerSecond;
  for (const SampleEncoding encoding : {SampleEncoding::float32, SampleEncoding::steim2}) {
    SCOPED_TRACE(encoding == SampleEncoding::float32 ? "float32" : "steim2");
    pack(dir, 100.0f, encoding, {{origin, 0, samplesOf(600000)}, {later, 0, samplesOf(3000)}});
    const std::string path = (dir / "packed.mseed").string();
    const std::vector<StoredTrace> traces = readStoredTraces(path);
    ASSERT_EQ(traces.size(), 2u);
    std::vector<StoredTrace> joined;
    streamStoredRecords(path, [&](const StoredTrace& record) {
      EXPECT_EQ(record.encoding, encoding);
      EXPECT_EQ(record.codes, kCodes);
      if (!joined.empty() &&
          record.start == sampleTime(joined.back().start,
                                     static_cast<std::int64_t>(joined.back().samples.size()),
                                     100.0)) {
        joined.back().samples.insert(joined.back().samples.end(), record.samples.begin(),
                                     record.samples.end());
      } else {
        joined.push_back(record);
      }
    });
    ASSERT_EQ(joined.size(), traces.size());
    for (std::size_t i = 0; i < traces.size(); ++i) {
      EXPECT_EQ(joined[i].start, traces[i].start);
      EXPECT_EQ(joined[i].samples, traces[i].samples);
    }
  }
  // Cut 100 bytes into its second record.
  std::filesystem::resize_file(dir / "packed.mseed", kMseedRecordLength + 100);
  int handed = 0;
  try {
    streamStoredRecords((dir / "packed.mseed").string(), [&](const StoredTrace&) { ++handed; });
    ADD_FAILURE() << "a cut file was read";
  } catch (const ToolError& error) {
    EXPECT_NE(std::string(error.what()).find("record 2 (from byte 4096) is cut short"),
              std::string::npos)
        << error.what();
  }
  EXPECT_EQ(handed, 1);
}

// The time module writes record times as libmseed does, before 1970 too.
TEST(RecordPacking, RecordTimesReadAsLibmseedWritesThem) {
  for (MicroTime time = -3'000'000'000'000'000; time < 32'000'000'000'000'000;
       time += 123'456'789'012'345) {
    char text[40];
    ms_hptime2isotimestr(time, text, 1);
    EXPECT_EQ(utcText(time), std::string(text) + "Z") << time;
    EXPECT_EQ(parseUtcTime("", std::string(text).substr(0, 26)), time) << text;
  }
}

}  // namespace
}  // namespace zarn::sdtool::testing
