// `zarnsd export -f mseed` read back with libmseed: codes, start, rate, encoding, and every
// sample compared with values computed independently from the stored samples.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>

#include "common/tool_error.h"
#include "mseed_read.h"
#include "sd_fixture.h"
#include "seed/mseed_records.h"
#include "zarnsd/export/export.h"
#include "zarnsd_run.h"

namespace zarn::sdtool::testing {
namespace {

namespace fx = fixture;

// Each export test builds a recording in a temporary folder, runs the tool on it and checks its
// exit code, its error text and the records decoded from the output. One helper does the export
// and reading, and the tests then group its records by channel or walk them in file order. Two
// tests skip the command line: one feeds the record packer directly, the other calls the writer
// in-process so that the input can shrink between being inspected and being read. Samples are
// compared as 32-bit words, so that one comparison serves both encodings.
struct Exported {
  RunResult run;
  std::vector<ReadRecord> records;
};

// Writes the recording, exports it and decodes the result. A failed run, or one that wrote an
// empty file, comes back with no records, so a test has to check the exit code before it reads
// anything into an empty list. The extra arguments go last on the command line, where an option
// that takes several values, such as --channels, can end the line.
Exported exportMseed(const fx::TempDir& dir, const fx::SdFields& fields,
                     const std::vector<fx::Record>& records,
                     const std::vector<std::string>& extra = {}) {
  fx::writeBytes(dir / "in.sd", fx::makeFile(fields, records, 9));
  const auto out = dir / "out.mseed";
  // Tests call this repeatedly in one folder. Without the removal a later run would meet the
  // earlier output, and a test that expects no file after a refusal could find a stale one.
  std::filesystem::remove(out);
  std::vector<std::string> arguments{"export",    (dir / "in.sd").string(), "-f", "mseed", "-o",
                                     out.string()};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  Exported exported{runZarnsd(arguments, dir.path()), {}};
  // The exit code comes first because file_size throws when a refused export left no file.
  if (exported.run.exitCode == 0 && std::filesystem::file_size(out) > 0) {
    exported.records = readRecords(out.string());
  }
  return exported;
}

TEST(ZarnsdMseed, EveryChannelOneTraceSampleForSampleInBothEncodings) {
  fx::TempDir dir;
  fx::SdFields fields;
  fields.instrumentNumber = 1234;  // shifted layout
  fields.sampleRate = 200.0f;
  fields.startTime = 1700000000;
  fields.scale = {1.0f, 0.5f, 1e-6f, -3.0f, 7.0f};
  // Enough records for many records a channel and a part-filled last one.
  const auto records = fx::makeRecords(20011, 5);
  // The order matters: codes[ch] must name the stored channel ch, since the same index picks the
  // sample and the scale further down.
  const char* codes[] = {"HHZ", "HHN", "HHE", "HX4", "HX5"};
  for (const std::string encoding : {"float32", "steim2"}) {
    SCOPED_TRACE(encoding);
    const Exported exported =
        exportMseed(dir, fields, records,
                    {"--network", "ZN", "--location", "00", "--encoding", encoding, "--channels",
                     "HHZ", "HHN", "HHE", "HX4", "HX5"});
    ASSERT_EQ(exported.run.exitCode, 0) << exported.run.err;
    // This loop would pass on an empty list; the trace count after it rules that out.
    for (const ReadRecord& record : exported.records) {
      EXPECT_EQ(record.network, "ZN");
      EXPECT_EQ(record.station, "1234");
      EXPECT_EQ(record.location, "00");
      EXPECT_EQ(record.length, 4096);
      EXPECT_EQ(record.encoding, encoding == "float32" ? DE_FLOAT32 : DE_STEIM2);
    }
    const auto traces = tracesByChannel(exported.records);
    ASSERT_EQ(traces.size(), 5u);
    for (int ch = 0; ch < 5; ++ch) {
      SCOPED_TRACE(codes[ch]);
      ASSERT_EQ(traces.at(codes[ch]).size(), 1u) << "one continuous trace";
      const ReadTrace& trace = traces.at(codes[ch]).front();
      EXPECT_EQ(trace.start, MS_EPOCH2HPTIME(hptime_t{1700000000}));
      EXPECT_EQ(trace.rate, 200.0);
      // Going by 128 640 sample times in 128 records, a float32 record holds 1005 samples, so
      // 20011 samples make 19 full records and one of 916. The lengths must agree before the loop
      // below indexes both lists.
      ASSERT_EQ(trace.words.size(), records.size());
      for (std::size_t i = 0; i < records.size(); ++i) {
        // For float32 the word is the bit pattern of the scaled value, so even a last-bit rounding
        // difference fails. For Steim-2 it is the stored integer itself, to which no scale is
        // applied.
        const std::int32_t expected =
            encoding == "float32"
                ? std::bit_cast<std::int32_t>(fx::expectedSample(records[i][ch], fields.scale[ch]))
                : records[i][ch];
        ASSERT_EQ(trace.words[i], expected) << "sample " << i;
      }
    }
  }
}

// The rate reads back as the header's float32; factor and multiplier are never 0/0.
TEST(ZarnsdMseed, TheSampleRateReadsBackExactly) {
  fx::TempDir dir;
  // The slowest rate still fits the calendar: at 1e-7 Hz the 1500 samples span 1499 steps of 1e7
  // seconds, about 475 years, which from 1970 ends around 2445 and so before the year 2999 limit.
  for (const float rate : {4321.123f, 2203.6819f, 33.333333f, 1e-7f, 2e9f, 100.0f}) {
    SCOPED_TRACE(rate);
    fx::SdFields fields;
    fields.sampleRate = rate;
    fields.startTime = 0;
    const Exported exported = exportMseed(dir, fields, fx::makeRecords(1500, 2));
    ASSERT_EQ(exported.run.exitCode, 0) << exported.run.err;
    ASSERT_FALSE(exported.records.empty());
    for (const ReadRecord& record : exported.records) {
      EXPECT_EQ(record.blockette100, rate);
      // The expected value is the float widened to double, not the decimal literal: 33.333333f and
      // 33.333333 are different doubles.
      EXPECT_EQ(record.rate, static_cast<double>(rate));
      // Factor and multiplier are 16-bit integers and can only approximate a rate such as
      // 4321.123, so they are not compared with it. They must still give some rate to a reader
      // that ignores blockette 100.
      EXPECT_FALSE(record.rateFactor == 0 && record.rateMultiplier == 0);
    }
    for (const auto& [channel, traces] : tracesByChannel(exported.records)) {
      // A record whose start did not fit the end of the one before would show up here as a second
      // trace.
      EXPECT_EQ(traces.size(), 1u) << channel;
    }
  }
}

TEST(ZarnsdMseed, RatesNoReaderCanUseAreRefusedAndNothingIsWritten) {
  fx::TempDir dir;
  struct Case {
    float rate;
    // The count decides only the last case: 1e-9 Hz gets past the lower limit on the rate, but 39
    // steps of 1e9 seconds come to about 1236 years.
    std::int32_t records;
    const char* says;
  };
  const Case cases[] = {
      {-5.0f, 10, "the sample rate -5 is not a positive number"},
      {0.0f, 10, "not a positive number"},
      {std::numeric_limits<float>::quiet_NaN(), 10, "not a positive number"},
      {std::numeric_limits<float>::infinity(), 10, "not a positive number"},
      {1e-12f, 10, "below one sample"},
      // At 1e-9 Hz the 40th sample lies 1200 years after 2023.
      {1e-9f, 40, "after the year 2999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    fx::SdFields fields;
    fields.sampleRate = c.rate;
    const Exported exported = exportMseed(dir, fields, fx::makeRecords(c.records, 1));
    // Status 1 stands for a recording that cannot be exported; a bad code on the command line
    // gives 2 instead.
    EXPECT_EQ(exported.run.exitCode, 1);
    EXPECT_NE(exported.run.err.find(c.says), std::string::npos) << exported.run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mseed"));
  }
}

TEST(ZarnsdMseed, StartTimesReadBackToTheMicrosecond) {
  fx::TempDir dir;
  struct Case {
    // The start in the file's header; where a case passes --start, that time is expected in its
    // place.
    std::int32_t stored;
    std::vector<std::string> extra;
    hptime_t start;
  };
  const Case cases[] = {
      {1700000000, {}, MS_EPOCH2HPTIME(hptime_t{1700000000})},
      {-100, {}, 0},  // a negative stored start reaches the host as 0: 1970-01-01
      {0,
       {"--start", "2024-02-29T12:00:01.789012"},
       MS_EPOCH2HPTIME(hptime_t{1709208001}) + 789012},
      {0, {"--start", "2001-01-01T00:00:00.000001"}, MS_EPOCH2HPTIME(hptime_t{978307200}) + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    fx::SdFields fields;
    fields.startTime = c.stored;
    // At 333 Hz a record of 1005 samples lasts 3.018018 seconds, so the second record already
    // starts off the whole second.
    fields.sampleRate = 333.0f;  // records begin at fractions of a second
    const Exported exported = exportMseed(dir, fields, fx::makeRecords(3000, 1), c.extra);
    ASSERT_EQ(exported.run.exitCode, 0) << exported.run.err;
    const auto traces = tracesByChannel(exported.records);
    for (const auto& [channel, channelTraces] : traces) {
      ASSERT_EQ(channelTraces.size(), 1u) << channel;
      EXPECT_EQ(channelTraces.front().start, c.start) << channel;
    }
    for (const ReadRecord& record : exported.records) {
      // The fixed header counts time in units of 100 microseconds, and blockette 1001 carries the
      // rest: .789012 is 7890 units and 12 microseconds. Without it a start of .000001 would read
      // back as zero.
      EXPECT_TRUE(record.hasBlockette1001);
    }
  }
}

// Every record, not only a trace's first, starts at its first sample's time: also the records
// libmseed packs several at a time, whose starts it would take from the rounded start of the
// first. A recording longer than one packing segment (128 640 sample times) keeps the
// trace's grid in every segment's records.
TEST(ZarnsdMseed, EveryRecordStartsAtItsFirstSampleToTheMicrosecond) {
  fx::TempDir dir;
  // This is 2024-02-29 23:59:30, so the recordings longer than 30 seconds run over midnight from a
  // leap day into March. Only the 13000 samples at 4321.123 Hz, about 3 seconds, end before it.
  const hptime_t start = MS_EPOCH2HPTIME(hptime_t{1709251170});
  struct Case {
    float rate;
    std::int32_t records;
  };
  for (const Case c :
       {Case{4321.123f, 13000}, Case{0.1f, 13000}, Case{33.333f, 13000}, Case{4321.123f, 300000}}) {
    const float rate = c.rate;
    for (const std::string encoding : {"float32", "steim2"}) {
      SCOPED_TRACE(std::to_string(rate) + " " + std::to_string(c.records) + " " + encoding);
      fx::SdFields fields;
      fields.sampleRate = rate;
      fields.startTime = 1709251170;
      const Exported exported =
          exportMseed(dir, fields, fx::makeRecords(c.records, 5), {"--encoding", encoding});
      ASSERT_EQ(exported.run.exitCode, 0) << exported.run.err;
      std::map<std::string, std::int64_t> firstSample;
      for (const ReadRecord& record : exported.records) {
        // A channel seen for the first time gets index 0 from the map, and each channel keeps its
        // own count, so records of different channels may interleave in the file.
        std::int64_t& index = firstSample[record.channel];
        // The expected time is computed from the trace's start and the number of samples read so
        // far, not from the previous record, so a small error in each record cannot build up
        // unseen.
        EXPECT_EQ(record.start, exactSampleTime(start, index, rate))
            << record.channel << " record " << record.sequence << " from sample " << index;
        // Advanced only after the check: with 1005 samples to a record, the records are checked at
        // samples 0, 1005, 2010 and so on.
        index += static_cast<std::int64_t>(record.words.size());
      }
    }
  }
}

TEST(ZarnsdMseed, DefaultCodesFollowTheRateAndTheChannelNames) {
  fx::TempDir dir;
  struct Case {
    float rate;
    std::int16_t instrument;
    std::array<std::string, 5> names;
    std::vector<std::string> channels;
    std::string station;
  };
  // The first letter follows the rate, as 100 Hz gives H and 50 Hz gives B. A name that shows an
  // orientation gives H and then Z, N or E; any other gives Y and the channel's number. In the
  // third case "CH UD" takes Z, so the second channel's "UD" falls back to HY2 and the last one's
  // "Z" to HY5. Instrument numbers 0 and -5 both give station 100.
  const Case cases[] = {
      {100.0f, 201, {"UD", "NS", "EW", "AUX4", "AUX5"}, {"HHZ", "HHN", "HHE", "HY4", "HY5"}, "201"},
      {1000.0f, 0, {"ew", "ns", "ud", "", "x"}, {"FHE", "FHN", "FHZ", "FY4", "FY5"}, "100"},
      // An orientation an earlier channel took says nothing more of the channel.
      {200.0f, -5, {"CH UD", "UD", "EW-2", "N", "Z"}, {"HHZ", "HY2", "HHE", "HHN", "HY5"}, "100"},
      {50.0f, 12, {"A", "B", "C", "D", "E"}, {"BY1", "BY2", "BY3", "BY4", "BHE"}, "12"},
      {5000.0f, 1, {"", "", "", "", ""}, {"JY1", "JY2", "JY3", "JY4", "JY5"}, "1"},
      {1.0f, 1, {"", "", "", "", ""}, {"LY1", "LY2", "LY3", "LY4", "LY5"}, "1"},
      {1.5f, 1, {"", "", "", "", ""}, {"MY1", "MY2", "MY3", "MY4", "MY5"}, "1"},
      {0.1f, 1, {"", "", "", "", ""}, {"VY1", "VY2", "VY3", "VY4", "VY5"}, "1"},
      {1e-7f, 1, {"", "", "", "", ""}, {"QY1", "QY2", "QY3", "QY4", "QY5"}, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    fx::SdFields fields;
    fields.sampleRate = c.rate;
    fields.instrumentNumber = c.instrument;
    fields.names = c.names;
    fields.startTime = 0;
    const Exported exported = exportMseed(dir, fields, fx::makeRecords(20, 1));
    ASSERT_EQ(exported.run.exitCode, 0) << exported.run.err;
    // Twenty samples fit in one record, so the list of record channels is also the list of
    // streams. Comparing it whole checks their order and that none has a second record.
    std::vector<std::string> channels;
    for (const ReadRecord& record : exported.records) {
      channels.push_back(record.channel);
      EXPECT_EQ(record.station, c.station);
      EXPECT_EQ(record.network, "XX");
      EXPECT_EQ(record.location, "");
    }
    EXPECT_EQ(channels, c.channels);
  }
}

TEST(ZarnsdMseed, CodesAreCheckedAsSeedDefinesThem) {
  fx::TempDir dir;
  // The lists sit just outside the allowed lengths: one and three characters for a network, none
  // and six for a station, three for a location, two for a channel. Lower case and punctuation are
  // refused at lengths that would otherwise do.
  const std::vector<std::vector<std::string>> refused = {
      {"--network", "X"},
      {"--network", "xx"},
      {"--network", "XXX"},
      {"--station", ""},
      {"--station", "ABCDEF"},
      {"--station", "st1"},
      {"--location", "ABC"},
      {"--location", "0a"},
      {"--station", "A-B"},
      {"--channels", "HHZ", "HHN", "HHE", "HH", "HH5"},
      {"--channels", "HHZ", "HHN", "HHE", "hh4", "HH5"},
  };
  for (const auto& extra : refused) {
    SCOPED_TRACE(extra[1]);
    const Exported exported = exportMseed(dir, fx::SdFields{}, fx::makeRecords(5, 1), extra);
    // A code given on the command line that is none is a usage error.
    EXPECT_EQ(exported.run.exitCode, 2);
    EXPECT_NE(exported.run.err.find("upper-case letters or digits"), std::string::npos)
        << exported.run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mseed"));
  }
  // One file of five streams has no channel to leave out, nor two under one code.
  for (const std::vector<std::string>& channels :
       {std::vector<std::string>{"--channels", "HHZ", "HHN", "HHE", "-", "-"},
        std::vector<std::string>{"--channels", "HHZ", "HHZ", "HHE", "HY4", "HY5"}}) {
    // The second code tells the two lists apart, HHN against HHZ; the first is the same in both.
    SCOPED_TRACE(channels[2]);
    const Exported exported = exportMseed(dir, fx::SdFields{}, fx::makeRecords(5, 1), channels);
    EXPECT_EQ(exported.run.exitCode, 2) << exported.run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mseed"));
  }
  // The other side of the limits: a digit in the network, a station of the full five characters
  // and an empty location, which is allowed although an empty station is not.
  const Exported accepted =
      exportMseed(dir, fx::SdFields{}, fx::makeRecords(5, 1),
                  {"--network", "Z9", "--station", "ABCDE", "--location", ""});
  EXPECT_EQ(accepted.run.exitCode, 0) << accepted.run.err;
}

// Reads the file byte for byte through the stream buffer, which skips no whitespace. A file that
// cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Long traces are packed in pieces on several threads: the file is the same for any number
// of them, sequence numbers run on, the traces stay whole, and float32 records stay full.
TEST(ZarnsdMseed, ALongRecordingIsTheSameFileWhateverTheThreads) {
  fx::TempDir dir;
  fx::SdFields fields;
  fields.sampleRate = 333.0f;  // records begin at fractions of a second
  fields.startTime = 1700000000;
  fields.scale = {1.0f, 0.5f, 1e-6f, -3.0f, 7.0f};
  // Several pieces of 128 float32 records and a part-filled last one.
  const auto records = fx::makeRecords(400009, 5);
  const char* codes[] = {"HHZ", "HHN", "HHE", "HX4", "HX5"};
  for (const std::string encoding : {"float32", "steim2"}) {
    SCOPED_TRACE(encoding);
    // Cleared for each encoding, since the two give different files and only thread counts are
    // compared with each other.
    std::vector<std::uint8_t> first;
    // One thread must come first, because its file becomes the reference. The 400009 samples of a
    // channel make three pieces of 128 640 and one of 14089, so 16 threads are more than one
    // channel has pieces.
    for (const std::string threads : {"1", "3", "16"}) {
      SCOPED_TRACE(threads);
      const Exported exported =
          exportMseed(dir, fields, records,
                      {"--encoding", encoding, "--threads", threads, "--channels", codes[0],
                       codes[1], codes[2], codes[3], codes[4]});
      ASSERT_EQ(exported.run.exitCode, 0) << exported.run.err;
      const std::vector<std::uint8_t> bytes = fileBytes(dir / "out.mseed");
      if (first.empty()) {
        first = bytes;
      } else {
        // Comparing inside EXPECT_TRUE keeps a failure from printing two files of megabytes.
        EXPECT_TRUE(bytes == first) << "differs from the file of one thread";
        // Equal bytes decode to equal records, so the checks below need to run only on the
        // reference.
        continue;
      }
      // The pointers refer into exported.records, which must stay unchanged while this map is in
      // use.
      std::map<std::string, std::vector<const ReadRecord*>> byChannel;
      for (const ReadRecord& record : exported.records) {
        byChannel[record.channel].push_back(&record);
      }
      ASSERT_EQ(byChannel.size(), 5u);
      for (const auto& [channel, channelRecords] : byChannel) {
        SCOPED_TRACE(channel);
        for (std::size_t i = 0; i < channelRecords.size(); ++i) {
          ASSERT_EQ(channelRecords[i]->sequence, static_cast<std::int32_t>(i + 1));
          // Only float32 has a fixed number of samples to a record; with Steim-2 it depends on how
          // large the steps between samples are. The last record holds what is left and may be
          // shorter.
          if (encoding == "float32" && i + 1 < channelRecords.size()) {
            ASSERT_EQ(channelRecords[i]->words.size(), channelRecords[0]->words.size())
                << "record " << i << " is not full";
          }
        }
      }
      const auto traces = tracesByChannel(exported.records);
      for (int ch = 0; ch < 5; ++ch) {
        SCOPED_TRACE(codes[ch]);
        ASSERT_EQ(traces.at(codes[ch]).size(), 1u) << "one continuous trace";
        const ReadTrace& trace = traces.at(codes[ch]).front();
        EXPECT_EQ(trace.start, MS_EPOCH2HPTIME(hptime_t{1700000000}));
        ASSERT_EQ(trace.words.size(), records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
          const std::int32_t expected = encoding == "float32"
                                            ? std::bit_cast<std::int32_t>(fx::expectedSample(
                                                  records[i][ch], fields.scale[ch]))
                                            : records[i][ch];
          ASSERT_EQ(trace.words[i], expected) << "sample " << i;
        }
      }
    }
  }
}

// The packer takes samples where they lie and keeps only what no full record took: the records
// must not depend on how the samples arrive, across a second trace too.
TEST(ZarnsdMseed, PackedRecordsAreTheSameHoweverTheSamplesAreAppended) {
  std::vector<SampleWord> samples(300001);
  // A fixed seed gives the same samples on every run; the unsigned arithmetic below wraps modulo
  // 2^32 by definition.
  std::uint32_t state = 7;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    // Small and large steps, so that Steim-2 uses words of every width.
    const int bits = 3 + static_cast<int>(i / 5000 % 22);
    // Takes the top bits of the state and centres them on zero: 3 bits give -4 to 3, 24 bits give
    // -8388608 to 8388607. The width grows by one every 5000 samples and starts again after
    // 110000. Steps stay below 2^24, well inside the 30-bit differences Steim-2 can store.
    samples[i] = static_cast<SampleWord>(state >> (32 - bits)) - (1 << (bits - 1));
  }
  // The first split is the reference. The others need not add up to all samples: {6000, 7} leaves
  // 293994 for the append after the loop.
  const std::vector<std::vector<std::size_t>> splits{
      {samples.size()}, {1, 4095, 70000, 65536, 3}, {65536, 65536, 65536}, {6000, 7}};
  for (const SampleEncoding encoding : {SampleEncoding::float32, SampleEncoding::steim2}) {
    SCOPED_TRACE(encoding == SampleEncoding::float32 ? "float32" : "steim2");
    std::vector<std::uint8_t> first;
    for (const std::vector<std::size_t>& split : splits) {
      SCOPED_TRACE(split.size());
      // Declared before the packer, whose callback writes into it by reference, so it outlives the
      // packer.
      std::vector<std::uint8_t> bytes;
      StreamPacker packer("", StreamCodes{"XX", "ST01", "", "HHZ"}, 333.0f, encoding,
                          [&bytes](std::span<const std::uint8_t> record) {
                            bytes.insert(bytes.end(), record.begin(), record.end());
                          });
      // At 333 Hz the samples last about 15 minutes, so a second trace one day later leaves a gap.
      // The packer therefore meets a new start while it may still hold samples that filled no
      // record.
      for (const MicroTime start : {MicroTime{0}, MicroTime{86400} * kMicrosecondsPerSecond}) {
        packer.startTrace(start, 5);
        std::size_t at = 0;
        for (const std::size_t count : split) {
          // The minimum keeps subspan within the samples even for a split that adds up to more
          // than there are.
          packer.append(std::span(samples).subspan(at, std::min(count, samples.size() - at)));
          at = std::min(at + count, samples.size());
        }
        // Appends what the split left over; for the first split this is an empty span, which must
        // change nothing.
        packer.append(std::span(samples).subspan(at));
      }
      // Has to come before the comparison, as the last samples may not fill a record and could
      // still be held back.
      packer.finish();
      if (first.empty()) {
        first = bytes;
        // Were the reference empty, the next split would become the reference in its turn and
        // nothing would be compared.
        ASSERT_FALSE(first.empty());
      } else {
        EXPECT_TRUE(bytes == first) << "differs from the samples appended in one piece";
      }
    }
  }
}

TEST(ZarnsdMseed, ARecordingWithoutRecordsExportsAnEmptyFile) {
  fx::TempDir dir;
  const Exported exported = exportMseed(dir, fx::SdFields{}, {});
  ASSERT_EQ(exported.run.exitCode, 0) << exported.run.err;
  EXPECT_TRUE(exported.records.empty());
  // file_size throws for a missing file, so this also shows that the output was created.
  EXPECT_EQ(std::filesystem::file_size(dir / "out.mseed"), 0u);
}

// Steim-2 workers read their own segments, so several may find the file short at once: the
// error names the first record missing in the file, as one thread reading in order would.
TEST(ZarnsdMseed, AFileThatShrinksWhileReadNamesItsFirstMissingRecordWhateverTheThreads) {
  fx::TempDir dir;
  const auto input = dir / "in.sd";
  // Segments of 128 640 sample times: the file is cut inside the third, the fourth lies beyond.
  fx::writeBytes(input, fx::makeFile(fx::SdFields{}, fx::makeRecords(400000, 4)));
  // Inspected while the file is still whole, so the facts promise 400000 records; after the cut
  // the writer would be told of the shorter file.
  const RecordingFacts facts = inspectRecording(input.string());
  const HeaderReport report = reportHeader(facts);
  // Keeps the 1024 bytes before the first record and 300000 records of 15 bytes, 4501024 bytes in
  // all. Counted from 0, record 300000 is the first one missing; it lies in the third segment,
  // which runs from 257280 to 385919.
  std::filesystem::resize_file(input, 1024 + 300000 * 15);
  for (const MseedEncoding encoding : {MseedEncoding::float32, MseedEncoding::steim2}) {
    for (const int threads : {1, 16}) {
      SCOPED_TRACE(threads);
      const auto before = entriesOf(dir.path());
      MseedCodes codes;
      codes.encoding = encoding;
      try {
        // Lives inside the try block, so it is destroyed before the handler runs and the folder
        // can be compared afterwards.
        OutputFile out(dir / "out.mseed");
        writeMseed(facts, report, codes, threads, out);
        out.commit();
        // Reached only when neither the writing nor the commit threw.
        ADD_FAILURE() << "a short read went unnoticed";
      } catch (const ToolError& error) {
        EXPECT_EQ(error.file(), input.string());
        EXPECT_STREQ(error.what(), "the file could not be read past record 300000 of 400000");
      }
      // The folder must hold what it held before the attempt: neither an output nor a temporary
      // may remain after the error.
      EXPECT_EQ(entriesOf(dir.path()), before);
    }
  }
}

}  // namespace
}  // namespace zarn::sdtool::testing
