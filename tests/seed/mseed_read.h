// miniSEED files read back record by record with libmseed, and the records of one stream
// joined into traces, for the tests to compare with what the recordings hold.
#pragma once

#include <libmseed.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zarn::sdtool::testing {

struct ReadRecord {
  std::string network, station, location, channel;
  hptime_t start = 0;
  double rate = 0;         // as libmseed reports it
  float blockette100 = 0;  // 0 when the record has none
  bool hasBlockette1001 = false;
  std::int16_t rateFactor = 0, rateMultiplier = 0;
  std::int8_t encoding = 0;
  std::int32_t length = 0;
  std::int32_t sequence = 0;
  std::vector<std::int32_t> words;  // float bits or integers
};

// Every record in file order; a read that ends other than at the end of the file fails the test.
std::vector<ReadRecord> readRecords(const std::string& path);

struct ReadTrace {
  hptime_t start = 0;
  double rate = 0;
  std::vector<std::int32_t> words;
};

// The records of each channel joined where one begins where the previous ended (within a
// microsecond); a record that does not continue begins another trace.
std::map<std::string, std::vector<ReadTrace>> tracesByChannel(
    const std::vector<ReadRecord>& records);

// start + index / rate to the nearest microsecond, computed exactly from the float32 rate.
hptime_t exactSampleTime(hptime_t start, std::int64_t index, float rate);

}  // namespace zarn::sdtool::testing
