// `zarnsd gen`: synthetic SD recordings with seeded content, written record block by record
// block so that any length takes the same memory.
#pragma once

#include <cstdint>
#include <string>

#include "sd_writer.h"

namespace zarn::sdtool {

enum class Content { sine, noise, impulse };

struct GenOptions {
  std::string output;
  bool replaceExisting = false;
  sdwriter::SdFields fields;
  double durationSeconds = 60.0;
  std::int64_t records = -1;  // when 0 or more, used instead of the duration
  Content content = Content::sine;
  std::int32_t amplitude = 1000000;  // counts, 0 .. 8388607
  double frequency = 1.0;            // Hz of channel 1's sine; channel c runs at c times it
  std::uint32_t seed = 1;
  std::int32_t trailingBytes = 0;  // a partial record after the last whole one, 0 .. 14
};

// The stored sample of channel (0..4) at record i, inside the signed 24-bit range.
std::int32_t generatedSample(const GenOptions& options, std::int64_t record, int channel,
                             std::uint32_t noise);

// Writes the recording; throws ToolError for options that make no recording.
void generateRecording(const GenOptions& options);

}  // namespace zarn::sdtool
