/*
 * Drives two packers through identical calls and compares what came out. The template run feeds a
 * stream to either packer type, collecting the bytes handed to the sink and their running total
 * after each call. The function difference then checks bytes, totals and endings in that order,
 * and reports the first mismatch it meets.
 */
#include "packer_runs.h"

#include <algorithm>
#include <stdexcept>

#include "common/tool_error.h"
#include "libmseed_packer.h"

namespace zarn::sdtool::testing {
namespace {

template <typename Packer>
Output run(const Stream& stream, const std::vector<std::size_t>& chunks, std::size_t failAt) {
  Output out;
  std::size_t records = 0;
  Packer packer("stream.mseed", kCodes, stream.rate, stream.encoding,
                [&](std::span<const std::uint8_t> record) {
                  // Counted before the comparison, so records number from 1 and a failAt of 0
                  // never matches; the failing record's bytes are not kept.
                  if (++records == failAt) {
                    throw std::runtime_error("sink failed");
                  }
                  out.bytes.insert(out.bytes.end(), record.begin(), record.end());
                });
  try {
    for (const Trace& trace : stream.traces) {
      packer.startTrace(trace.origin, trace.firstSample);
      out.afterCall.push_back(out.bytes.size());
      const std::span<const SampleWord> samples(trace.samples);
      // The sizes start over for each trace: chunks of 100 and 7 cut 250 samples into 100, 7, 100,
      // 7 and 36. The list must hold a size above zero.
      for (std::size_t at = 0, call = 0; at < samples.size(); ++call) {
        const std::size_t count = std::min(chunks[call % chunks.size()], samples.size() - at);
        packer.append(samples.subspan(at, count));
        out.afterCall.push_back(out.bytes.size());
        at += count;
      }
    }
    packer.finish();
  } catch (const ToolError&) {
    // Only the type is noted, so the packers may word their messages differently.
    out.failure = "ToolError";
  } catch (const std::runtime_error& error) {
    out.failure = error.what();
  }
  // Recorded after a throw too, so it shows how much the failing call had handed on.
  out.afterCall.push_back(out.bytes.size());
  return out;
}

}  // namespace

std::string difference(const Output& ours, const Output& theirs) {
  const std::size_t common = std::min(ours.bytes.size(), theirs.bytes.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (ours.bytes[i] != theirs.bytes[i]) {
      // Records count from 1 and bytes from 0: with 4096-byte records, offset 4106 is record 2
      // byte 10.
      return "record " + std::to_string(i / kMseedRecordLength + 1) + " byte " +
             std::to_string(i % kMseedRecordLength) + " differs";
    }
  }
  if (ours.bytes.size() != theirs.bytes.size()) {
    return std::to_string(ours.bytes.size() / kMseedRecordLength) + " records, libmseed " +
           std::to_string(theirs.bytes.size() / kMseedRecordLength);
  }
  // Equal bytes can still come out of different calls; this finds the first call where the totals
  // part.
  for (std::size_t i = 0; i < std::min(ours.afterCall.size(), theirs.afterCall.size()); ++i) {
    if (ours.afterCall[i] != theirs.afterCall[i]) {
      return "after call " + std::to_string(i + 1) + " " + std::to_string(ours.afterCall[i]) +
             " bytes were handed on, libmseed " + std::to_string(theirs.afterCall[i]);
    }
  }
  if (ours.afterCall.size() != theirs.afterCall.size() || ours.failure != theirs.failure) {
    return "the runs end after different calls, ours " + std::to_string(ours.afterCall.size()) +
           " (" + ours.failure + "), libmseed's " + std::to_string(theirs.afterCall.size()) + " (" +
           theirs.failure + ")";
  }
  return {};
}

Output runOurs(const Stream& stream, const std::vector<std::size_t>& chunks, std::size_t failAt) {
  return run<StreamPacker>(stream, chunks, failAt);
}

Output runLibmseed(const Stream& stream, const std::vector<std::size_t>& chunks,
                   std::size_t failAt) {
  return run<LibmseedStreamPacker>(stream, chunks, failAt);
}

}  // namespace zarn::sdtool::testing
