// `zarnsd export -f mseed` read back with libmseed: codes, start, rate, encoding, and every
// sample compared with floats computed independently from the stored samples.
#include <gtest/gtest.h>
#include <libmseed.h>

#include <bit>
#include <map>

#include "sd_fixture.h"
#include "zarnsd_run.h"

namespace zarn::sdtool::testing {
namespace {

namespace fx = fixture;

// One channel's records joined in file order. The two flags start true and can only turn false, so
// a single bad record anywhere in the channel shows at the end.
struct Trace {
  std::string network, station, location;
  hptime_t start = 0;
  hptime_t nextStart = 0;  // where the following record must begin
  double rate = 0;
  std::vector<float> samples;
  bool contiguous = true;
  bool allFloat32 = true;
};

// Traces are keyed by channel code alone, so a file holding two stations with the same codes would
// have them merged. Network, station, location and rate are taken from a channel's first record
// and not compared with later ones.
std::map<std::string, Trace> readTraces(const std::string& path) {
  std::map<std::string, Trace> traces;
  MSFileParam* file = nullptr;
  MSRecord* record = nullptr;
  int status = 0;
  // Record length 0 has libmseed detect it from the first record; the two ones skip non-data and
  // unpack the samples. The library reuses record on each call, so whatever is kept must be copied
  // inside the loop.
  while ((status = ms_readmsr_r(&file, &record, path.c_str(), 0, nullptr, nullptr, 1, 1, 0)) ==
         MS_NOERROR) {
    Trace& trace = traces[record->channel];
    // No samples yet marks the channel's first record. Its own start time also becomes nextStart,
    // so the contiguity check below passes for it.
    if (trace.samples.empty()) {
      trace = Trace{record->network,
                    record->station,
                    record->location,
                    record->starttime,
                    record->starttime,
                    record->samprate,
                    {},
                    true,
                    true};
    }
    // Times are whole microseconds, so one tick of difference is allowed for rounding.
    trace.contiguous = trace.contiguous && std::llabs(record->starttime - trace.nextStart) <= 1;
    trace.allFloat32 =
        trace.allFloat32 && record->encoding == DE_FLOAT32 && record->sampletype == 'f';
    const auto* samples = static_cast<const float*>(record->datasamples);
    trace.samples.insert(trace.samples.end(), samples, samples + record->numsamples);
    // Ticks per sample are HPTMODULUS / rate: at 200 Hz that is 5000, so a record of 100 samples
    // puts the next start 500000 ticks later.
    trace.nextStart = record->starttime +
                      static_cast<hptime_t>(record->numsamples * (HPTMODULUS / record->samprate));
  }
  // The loop also ends on a read error; only the end-of-file status shows that the whole file was
  // read.
  EXPECT_EQ(status, MS_ENDOFFILE);
  // A null path makes libmseed close the file and free its record and file state.
  ms_readmsr_r(&file, &record, nullptr, 0, nullptr, nullptr, 0, 0, 0);
  return traces;
}

TEST(ZarnsdMseed, OneFloatTracePerChannelSampleForSample) {
  fx::TempDir dir;
  fx::SdFields fields;
  fields.instrumentNumber = 1234;  // shifted layout
  fields.sampleRate = 200.0f;
  fields.startTime = 1700000000;
  // A different scale for each channel, so swapped channels cannot pass; the values include a tiny
  // and a negative one.
  fields.scale = {1.0f, 0.5f, 1e-6f, -3.0f, 7.0f};
  // Enough records for many 4096-byte records a channel and a part-filled last one.
  const auto records = fx::makeRecords(20011, 5);
  fx::writeBytes(dir / "in.sd", fx::makeFile(fields, records, 9));
  const auto out = dir / "out.mseed";
  const RunResult run =
      runZarnsd({"export", (dir / "in.sd").string(), "-f", "mseed", "-o", out.string(), "--network",
                 "ZN", "--location", "00", "--channels", "HHZ", "HHN", "HHE", "HX4", "HX5"},
                dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto traces = readTraces(out.string());
  const char* codes[] = {"HHZ", "HHN", "HHE", "HX4", "HX5"};
  ASSERT_EQ(traces.size(), 5u);
  for (int ch = 0; ch < 5; ++ch) {
    SCOPED_TRACE(codes[ch]);
    const Trace& trace = traces.at(codes[ch]);
    EXPECT_EQ(trace.network, "ZN");
    EXPECT_EQ(trace.station, "1234");
    EXPECT_EQ(trace.location, "00");
    // In microsecond ticks this is 1700000000000000.
    EXPECT_EQ(trace.start, MS_EPOCH2HPTIME(hptime_t{1700000000}));
    EXPECT_EQ(trace.rate, 200.0);
    EXPECT_TRUE(trace.contiguous);
    EXPECT_TRUE(trace.allFloat32);
    // Fatal, because the loop below indexes both sequences by the same i.
    ASSERT_EQ(trace.samples.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      // Comparing bit patterns leaves no tolerance and even tells 0 from -0. The fatal form stops
      // at the first mismatch instead of printing thousands.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(trace.samples[i]),
                std::bit_cast<std::uint32_t>(fx::expectedSample(records[i][ch], fields.scale[ch])))
          << "sample " << i;
    }
  }
}

TEST(ZarnsdMseed, StartOptionOverridesTheHeaderAndNegativeStartsReachTheHostAsZero) {
  fx::TempDir dir;
  fx::SdFields fields;
  fields.startTime = -100;
  fx::writeBytes(dir / "in.sd", fx::makeFile(fields, fx::makeRecords(10, 1)));
  struct Case {
    std::vector<std::string> extra;
    hptime_t start;
  };
  // Without the option the header's -100 must come out as 0. With it, the leap-day time is
  // 1709208001 s plus half a second, or 500000 ticks.
  const Case cases[] = {
      {{}, 0},
      {{"--start", "2024-02-29T12:00:01.5"}, MS_EPOCH2HPTIME(hptime_t{1709208001}) + 500000},
  };
  for (const Case& c : cases) {
    // Both cases write the same out.mseed, so the second run needs --force to replace the first
    // one's file.
    std::vector<std::string> arguments{"export", (dir / "in.sd").string(),     "-f",     "mseed",
                                       "-o",     (dir / "out.mseed").string(), "--force"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const RunResult run = runZarnsd(arguments, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto traces = readTraces((dir / "out.mseed").string());
    ASSERT_EQ(traces.size(), 5u);
    // No naming options are passed here, so these are the codes the export chooses by itself.
    EXPECT_EQ(traces.at("CH1").start, c.start);
    EXPECT_EQ(traces.at("CH1").network, "XX");
    EXPECT_EQ(traces.at("CH1").station, "201");
  }
}

TEST(ZarnsdMseed, ARateNoRecordCanCarryIsRefused) {
  fx::TempDir dir;
  fx::SdFields fields;
  fields.sampleRate = -5.0f;
  fx::writeBytes(dir / "in.sd", fx::makeFile(fields, fx::makeRecords(10, 1)));
  const RunResult run = runZarnsd(
      {"export", (dir / "in.sd").string(), "-f", "mseed", "-o", (dir / "o.mseed").string()},
      dir.path());
  EXPECT_EQ(run.exitCode, 1);
  // The rate as its shortest decimal, as info shows it.
  EXPECT_NE(run.err.find("the sample rate -5 is"), std::string::npos) << run.err;
  // A refused export must not leave an empty or partial file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "o.mseed"));
}

}  // namespace
}  // namespace zarn::sdtool::testing
