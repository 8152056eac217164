// One stream's calls run through StreamPacker and through the libmseed reference, and what
// each handed its sink compared: the records byte for byte and the calls they came out of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/time.h"
#include "seed/mseed_records.h"

namespace zarn::sdtool::testing {

inline const StreamCodes kCodes{"XX", "ST01", "00", "HHZ"};

struct Trace {
  MicroTime origin = 0;
  std::int64_t firstSample = 0;
  std::vector<SampleWord> samples;
};

struct Stream {
  std::string name;
  SampleEncoding encoding;
  float rate;
  std::vector<Trace> traces;
};

// What a packer handed its sink, how many bytes it had handed after each call, and what the
// call that threw, if one did, threw ("ToolError", or the sink's "sink failed"); the runs end
// there.
struct Output {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> afterCall;
  std::string failure;
};

// Starts each trace and appends its samples in chunks of the sizes given, in turn, then
// finishes; the sink throws "sink failed" on record `failAt` (from 1, 0 for never).
Output runOurs(const Stream& stream, const std::vector<std::size_t>& chunks,
               std::size_t failAt = 0);
Output runLibmseed(const Stream& stream, const std::vector<std::size_t>& chunks,
                   std::size_t failAt = 0);

// Empty when both handed on the same records at the same calls and ended alike; else where
// they part.
std::string difference(const Output& ours, const Output& theirs);

}  // namespace zarn::sdtool::testing
