// The yardstick of StreamPacker: one stream's samples packed into records by libmseed's
// msr_pack, a call for what each append fills (a window of 65536 samples at a time, what no
// full record takes kept for the next append), the records' starts set from the trace's
// origin and the nominal rate of a fast stream fixed up, as the archive first wrote them.
#pragma once

#include <libmseed.h>

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "seed/mseed_records.h"

namespace zarn::sdtool::testing {

class LibmseedStreamPacker {
 public:
  LibmseedStreamPacker(std::string file, const StreamCodes& codes, float sampleRate,
                       SampleEncoding encoding, RecordSink sink);
  ~LibmseedStreamPacker();
  LibmseedStreamPacker(const LibmseedStreamPacker&) = delete;
  LibmseedStreamPacker& operator=(const LibmseedStreamPacker&) = delete;

  void startTrace(MicroTime start, std::int64_t firstSample = 0);
  void append(std::span<const SampleWord> samples);
  void finish();

  // What libmseed's record callback reaches.
  struct State {
    RecordSink sink;
    double sampleRate = 0;
    MicroTime origin = 0;
    std::int64_t packed = 0;
    std::int64_t packedInCall = 0;
    std::exception_ptr failure;
  };

 private:
  std::int64_t pack(std::span<const SampleWord> samples, bool flush);
  void packPending(bool flush);

  std::string file_;
  State state_;
  MSRecord* template_ = nullptr;
  std::vector<SampleWord> pending_;
};

}  // namespace zarn::sdtool::testing
