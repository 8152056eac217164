// What the x86 kernels share: the loop over groups of records, the first and last groups
// through a zero-padded copy, and the factor of every float of a group. Each instruction
// set supplies only its steps, as a struct:
//
//   kGroupRecords    records converted a step (at most kMaxGroupRecords)
//   kLeadBytes       bytes a group's loads reach before its first byte
//   kGroupReadBytes  bytes a group's loads reach from its first byte
//   Constants        what every group needs (factors, shuffles), built once a call
//   constants(factors), convertGroup(raw, constants, out)
//
// A group is taken where it lies only while the block covers every byte its loads reach:
// with lead bytes not for the first group, and never for the last 1..kGroupRecords records.
// Those go through a copy with zeros around it, so no load leaves the block.
//
// Included only by the kernel files, each with its own target: everything here has internal
// linkage, so no copy compiled for one instruction set can stand in for another's.
#pragma once

#include <cstdint>
#include <cstring>

#include "sdfile/sample_kernels.h"
#include "sdfile/zarn02_head.h"

namespace zarn::x86_kernels {
namespace {

// factorsByFloat[k] := the factor of float k of a group, channel (k mod 5).
inline void repeatFactors(const float* factors, float* factorsByFloat, std::int32_t floats) {
  for (std::int32_t k = 0; k < floats; ++k) {
    factorsByFloat[k] = factors[k % zarn_head::kChannels];
  }
}

// A group's loads may reach at most this far past its end: one record's length, so a
// record after the group keeps every load inside the block.
constexpr std::int32_t kMaxOverhangBytes = zarn_head::kRecordBytes;

template <typename Steps>
struct Group {
  static constexpr std::int32_t kBytes = Steps::kGroupRecords * zarn_head::kRecordBytes;
  static constexpr std::int32_t kFloats = Steps::kGroupRecords * zarn_head::kChannels;
  static_assert(Steps::kGroupRecords <= kMaxGroupRecords, "in-place conversion relies on it");
  static_assert(Steps::kGroupReadBytes - kBytes <= kMaxOverhangBytes);
  static_assert(Steps::kLeadBytes <= kBytes, "the lead stays within the group before");
};

// `records` records (0..kGroupRecords) through a zero-padded copy.
template <typename Steps>
__attribute__((always_inline)) inline void convertCopied(const std::uint8_t* raw,
                                                         std::int32_t records,
                                                         const typename Steps::Constants& constants,
                                                         float* out) {
  std::uint8_t bytes[Steps::kLeadBytes + Steps::kGroupReadBytes] = {};
  float floats[Group<Steps>::kFloats];
  std::memcpy(bytes + Steps::kLeadBytes, raw,
              static_cast<std::size_t>(records) * zarn_head::kRecordBytes);
  Steps::convertGroup(bytes + Steps::kLeadBytes, constants, floats);
  std::memcpy(out, floats,
              static_cast<std::size_t>(records) * zarn_head::kChannels * sizeof(float));
}

// The whole kernel; inlined into each instruction set's entry point, which carries its target.
template <typename Steps>
__attribute__((always_inline)) inline void convertInGroups(const std::uint8_t* raw,
                                                           std::int32_t records,
                                                           const float* factors, float* out) {
  if (records <= 0) {
    return;
  }
  const typename Steps::Constants constants = Steps::constants(factors);
  constexpr std::int32_t kStep = Steps::kGroupRecords;
  // Whole groups with at least one record after the last, so its overhang stays inside.
  const std::int32_t grouped = (records - 1) / kStep * kStep;
  std::int32_t record = 0;
  if (Steps::kLeadBytes > 0 && grouped > 0) {
    convertCopied<Steps>(raw, kStep, constants, out);
    record = kStep;
  }
  // Pointers advance group by group, so no index product can overflow for any count.
  const std::uint8_t* groupRaw = raw + record * zarn_head::kRecordBytes;
  float* groupOut = out + record * zarn_head::kChannels;
  for (; record < grouped; record += kStep) {
    Steps::convertGroup(groupRaw, constants, groupOut);
    groupRaw += Group<Steps>::kBytes;
    groupOut += Group<Steps>::kFloats;
  }
  convertCopied<Steps>(groupRaw, records - grouped, constants, groupOut);
}

}  // namespace
}  // namespace zarn::x86_kernels
