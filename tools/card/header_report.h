// The SD header of a recording beside what the host receives of it: every value for the
// host taken from the time-series header that the plug-in's own header population builds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "card/sd_recording.h"
#include "tsheader/time_series_header.h"

namespace zarn::sdtool {

struct ChannelReport {
  std::string name;             // as the host receives it ("UNKNOWN" when the stored name is empty)
  float scale = 0;              // channelScale as stored
  float gain = 0;               // channelGain as stored
  std::int32_t packedGain = 0;  // the ratio the host receives
  std::int32_t gainNumerator = 0;
  std::int32_t gainDenominator = 0;
};

struct HeaderReport {
  float sampleRate = 0;
  std::int32_t startTime = 0;             // as stored
  std::int32_t hostStartTime = 0;         // negative values reach the host as 0
  std::int16_t instrumentNumber = 0;      // as stored
  std::int16_t hostInstrumentNumber = 0;  // 0 or less reaches the host as 100
  std::string instrumentId;
  std::int8_t channelCount = 0;
  std::array<ChannelReport, zarn_head::kChannels> channels;
  float latitude = 0;  // signed decimal degrees as stored
  float longitude = 0;
  double latitudeDegMin = 0;  // DDDMM.mmmm as the host receives it
  double longitudeDegMin = 0;
  float elevation = 0;                  // as stored
  float hostElevation = 0;              // stored value / 100
  std::string comment;                  // as the host receives it (at most 64 characters)
  std::string storedComment;            // as stored, up to its zero byte
  std::int32_t storedCommentBytes = 0;  // bytes before the zero byte
  std::int32_t hostCommentBytes = 0;    // of those, the ones the host receives (64 at most)
  bool commentCut = false;              // the host receives fewer bytes than are stored
  std::int64_t fileSize = 0;
  std::int32_t dataOffset = 0;
  std::int32_t recordCount = 0;
  std::int64_t ignoredBytes = 0;
  std::optional<double> durationSeconds;  // none unless the rate is finite and positive
};

// For a readable recording.
HeaderReport reportHeader(const RecordingFacts& facts);

// The time-series header the plug-in hands the host for a readable recording.
TimeSeriesHeader timeSeriesHeader(const RecordingFacts& facts);

// Samples per second, when it is a number a time axis can use.
std::optional<double> usableSampleRate(float sampleRate);

}  // namespace zarn::sdtool
