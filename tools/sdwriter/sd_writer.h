// Writes SD recordings for zarnsd gen, the tests and the benchmarks: an SD header with named
// fields over seeded filler bytes, and seeded sample records. It is written from the
// recording's layout on its own and shares no code with the plug-in's reader, so tests
// compare the plug-in against values made independently.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zarn::sdwriter {

inline constexpr int kHeaderBytes = 1024;
inline constexpr int kRecordBytes = 15;
inline constexpr int kChannels = 5;

struct SdFields {
  float sampleRate = 100.0f;
  std::int32_t startTime = 1700000000;
  std::array<float, kChannels> scale{1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  std::int16_t instrumentNumber = 201;
  std::int8_t channelCount = 5;
  std::array<std::string, kChannels> names{"UD", "NS", "EW", "AUX4", "AUX5"};
  float channel4Float6 = 0.5f;
  float channel5Float6 = 0.25f;
  std::array<float, kChannels> float38{1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
  std::array<float, kChannels> gain{1.0f, 10.0f, 0.5f, 2.0f, 100.0f};
  float latitude = 35.5f;
  float longitude = 139.25f;
  float elevation = 12.5f;
  std::string comment = "generated";
  // Seeds the bytes of the header that carry no named field (and the byte before the
  // records of a shifted recording).
  std::uint32_t fillerSeed = 1;
};

// The 1024 header bytes. Names longer than 6 bytes and comments longer than 376 are cut.
std::array<std::uint8_t, kHeaderBytes> makeHeader(const SdFields& fields);

// 1025 when the instrument number (0 or less counting as 100) starts with the digit 1.
std::int32_t dataOffsetOf(std::int16_t instrumentNumber);

// One signed 24-bit sample value per channel.
using Record = std::array<std::int32_t, kChannels>;

// Seeded records whose samples spread over the whole 24-bit range, extremes included.
std::vector<Record> makeRecords(std::int32_t count, std::uint32_t seed);

// Header, the filler byte of a shifted recording, the records, then `trailingBytes` bytes
// of a partial record.
std::vector<std::uint8_t> makeFile(const SdFields& fields, const std::vector<Record>& records,
                                   std::int32_t trailingBytes = 0);

void appendRecord(std::vector<std::uint8_t>& out, const Record& record);

}  // namespace zarn::sdwriter
