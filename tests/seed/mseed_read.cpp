/*
 * Reads miniSEED files back through libmseed and rebuilds what a test can compare: records as
 * stored, traces joined per channel, and reference sample times. The order of the records given to
 * tracesByChannel matters, because a record is compared only with the latest trace of its channel.
 */
#include "mseed_read.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace zarn::sdtool::testing {

std::vector<ReadRecord> readRecords(const std::string& path) {
  std::vector<ReadRecord> records;
  MSFileParam* file = nullptr;
  MSRecord* record = nullptr;
  int status = 0;
  while ((status = ms_readmsr_r(&file, &record, path.c_str(), 0, nullptr, nullptr, 1, 1, 0)) ==
         MS_NOERROR) {
    ReadRecord read;
    read.network = record->network;
    read.station = record->station;
    read.location = record->location;
    read.channel = record->channel;
    read.start = record->starttime;
    read.rate = record->samprate;
    read.blockette100 = record->Blkt100 != nullptr ? record->Blkt100->samprate : 0.0f;
    read.hasBlockette1001 = record->Blkt1001 != nullptr;
    read.sequence = record->sequence_number;
    read.rateFactor = record->fsdh->samprate_fact;
    read.rateMultiplier = record->fsdh->samprate_mult;
    read.encoding = record->encoding;
    read.length = record->reclen;
    read.words.resize(static_cast<std::size_t>(record->numsamples));
    // Integer and float32 samples both take 4 bytes, so the bits are copied without conversion.
    std::memcpy(read.words.data(), record->datasamples, read.words.size() * 4);
    records.push_back(std::move(read));
  }
  EXPECT_EQ(status, MS_ENDOFFILE) << path;
  // A null path makes libmseed close the file and free the record; the check above does not
  // return, so this also runs after a read error.
  ms_readmsr_r(&file, &record, nullptr, 0, nullptr, nullptr, 0, 0, 0);
  return records;
}

std::map<std::string, std::vector<ReadTrace>> tracesByChannel(
    const std::vector<ReadRecord>& records) {
  std::map<std::string, std::vector<ReadTrace>> traces;
  for (const ReadRecord& record : records) {
    std::vector<ReadTrace>& channel = traces[record.channel];
    bool continues = false;
    if (!channel.empty()) {
      const ReadTrace& last = channel.back();
      // Counted from the trace's start, so rounding does not build up over records: 3000 samples
      // at 100 Hz end 30000000 microseconds later.
      const auto next =
          last.start + static_cast<hptime_t>(
                           static_cast<double>(last.words.size()) / last.rate * HPTMODULUS + 0.5);
      continues = last.rate == record.rate && std::llabs(record.start - next) <= 1;
    }
    if (!continues) {
      channel.push_back({record.start, record.rate, {}});
    }
    channel.back().words.insert(channel.back().words.end(), record.words.begin(),
                                record.words.end());
  }
  return traces;
}

// Works in whole numbers up to the final division: 100 Hz is 13107200 x 2^-17, so index 1 gives
// 131072000000 / 13107200 = 10000 microseconds. The rate must be above zero.
hptime_t exactSampleTime(hptime_t start, std::int64_t index, float rate) {
  int exponent = 0;
  const double fraction = std::frexp(static_cast<double>(rate), &exponent);
  // rate = mantissa x 2^(exponent - 24), the mantissa a whole number below 2^24.
  const auto mantissa = static_cast<__int128>(std::ldexp(fraction, 24));
  const int shift = exponent - 24;
  __int128 numerator = static_cast<__int128>(index) * HPTMODULUS;
  __int128 denominator = mantissa;
  if (shift < 0) {
    numerator <<= -shift;
  } else {
    denominator <<= shift;
  }
  // Adding half the denominator, with both sides doubled to stay whole, rounds to nearest for an
  // index of zero or more.
  return start + static_cast<hptime_t>((2 * numerator + denominator) / (2 * denominator));
}

}  // namespace zarn::sdtool::testing
