// What the x86 kernels share: the factor of every float of a group, and where the groups
// stop. Records are handled a group at a time; a group's last load reaches a few bytes past
// it, so a group is taken in place only while a later record covers those bytes, and the
// last 1..groupRecords records go through a zero-padded copy.
#pragma once

#include <cstdint>

#include "sdfile/zarn02_head.h"

namespace zarn::x86_kernels {

// factorsByFloat[k] := the factor of float k of a group, channel (k mod 5).
inline void repeatFactors(const float* factors, float* factorsByFloat, std::int32_t floats) {
  for (std::int32_t k = 0; k < floats; ++k) {
    factorsByFloat[k] = factors[k % zarn_head::kChannels];
  }
}

// A group's loads may reach at most this far past its end: one record's length, so a
// record after the group keeps every load inside the block.
inline constexpr std::int32_t kMaxOverhangBytes = zarn_head::kRecordBytes;

// The records a vector loop of groupRecords-record groups converts: whole groups, with at
// least one record left after the last.
inline std::int32_t recordsInGroups(std::int32_t records, std::int32_t groupRecords) {
  return records <= 0 ? 0 : (records - 1) / groupRecords * groupRecords;
}

}  // namespace zarn::x86_kernels
