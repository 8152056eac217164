#include "seed/record_layout.h"

#include <libmseed.h>

#include <algorithm>
#include <cstring>

#include "common/tool_error.h"

namespace zarn::sdtool {
namespace {

// The fixed section of a data record header: the sequence number as six ASCII digits.
constexpr std::size_t kSequenceNumberOffset = 0;
constexpr std::size_t kSequenceNumberDigits = 6;
constexpr std::int64_t kLargestSequenceNumber = 999999;
// The start as BTIME: year and day of the year, big-endian uint16; hour, minute, second, one
// unused byte; ten-thousandths of a second, big-endian uint16.
constexpr std::size_t kStartYearOffset = 20;
constexpr std::size_t kStartDayOffset = 22;
constexpr std::size_t kStartHourOffset = 24;
constexpr std::size_t kStartMinuteOffset = 25;
constexpr std::size_t kStartSecondOffset = 26;
constexpr std::size_t kStartFractionOffset = 28;
// The number of samples, big-endian uint16; the nominal rate as factor and multiplier, two
// big-endian int16.
constexpr std::size_t kSampleCountOffset = 30;
constexpr std::size_t kRateFactorOffset = 32;
constexpr std::size_t kRateMultiplierOffset = 34;
// Where the samples begin and where the first blockette does, big-endian uint16.
constexpr std::size_t kDataOffsetOffset = 44;
constexpr std::size_t kFirstBlocketteOffset = 46;
constexpr std::size_t kFixedHeaderSize = 48;
// A blockette begins with its type and the offset of the next one (0 after the last), both
// big-endian uint16; blockette 1001 holds the start's microseconds, an int8, at byte 5.
constexpr std::size_t kBlocketteNextOffset = 2;
constexpr std::uint16_t kMicrosecondBlocketteType = 1001;
constexpr std::size_t kMicrosecondsOffset = 5;
// BTIME counts ten-thousandths of a second; blockette 1001 adds -50 to 49 microseconds.
constexpr MicroTime kMicrosecondsPerFraction = 100;
constexpr std::int64_t kSecondsPerHour = 3600;
constexpr std::int64_t kSecondsPerMinute = 60;
// Factor and multiplier reach at most this many samples a second.
constexpr std::uint16_t kLargestFactor = 32767;
constexpr std::size_t kFloat32Bytes = 4;
constexpr std::size_t kSteim2FrameBytes = 64;
constexpr flag kBigEndian = 1;

// Blockette 1001's fields as libmseed takes them: it sets the microseconds from the start.
struct MicrosecondBlockette {
  std::uint8_t timingQuality = 0;
  std::int8_t microseconds = 0;
  std::uint8_t reserved = 0;
  std::uint8_t frameCount = 0;
};

void storeBigEndian16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value & 0xFFu);
}

std::uint16_t loadBigEndian16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

// libmseed writes 0/0 for a rate factor and multiplier cannot reach (faster than
// 32767 x 32767 a second); readers that ignore blockette 100 then see the fastest they can.
void nominalRateForFastStreams(std::uint8_t* record) {
  if (loadBigEndian16(record + kRateFactorOffset) == 0 &&
      loadBigEndian16(record + kRateMultiplierOffset) == 0) {
    storeBigEndian16(record + kRateFactorOffset, kLargestFactor);
    storeBigEndian16(record + kRateMultiplierOffset, kLargestFactor);
  }
}

// Where blockette 1001's microseconds lie in a record of libmseed's, 0 if it has none. The
// chain runs forward inside the record.
std::size_t microsecondsOffsetIn(std::span<const std::uint8_t> record) {
  std::size_t blockette = loadBigEndian16(record.data() + kFirstBlocketteOffset);
  while (blockette >= kFixedHeaderSize && blockette + kMicrosecondsOffset < record.size()) {
    if (loadBigEndian16(record.data() + blockette) == kMicrosecondBlocketteType) {
      return blockette + kMicrosecondsOffset;
    }
    const std::size_t next = loadBigEndian16(record.data() + blockette + kBlocketteNextOffset);
    blockette = next > blockette ? next : 0;
  }
  return 0;
}

void copyCode(char (&field)[11], const std::string& code) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, code.data(), std::min(code.size(), sizeof field - 1));
}

// libmseed's own messages would make a second line on stderr; the command's error says what
// failed.
void discardLibmseedMessage(char*) {}

void keepRecord(char* record, int length, void* keptData) {
  auto& kept = *static_cast<std::vector<std::uint8_t>*>(keptData);
  if (kept.empty()) {
    kept.assign(record, record + length);
  }
}

// The one record libmseed makes of a single zero sample of the stream.
std::vector<std::uint8_t> libmseedRecordOfOneSample(const StreamCodes& codes, float sampleRate,
                                                    SampleEncoding encoding) {
  MSRecord* record = msr_init(nullptr);
  if (record == nullptr) {
    return {};
  }
  copyCode(record->network, codes.network);
  copyCode(record->station, codes.station);
  copyCode(record->location, codes.location);
  copyCode(record->channel, codes.channel);
  record->dataquality = 'D';
  record->samprate = sampleRate;
  record->sampletype = encoding == SampleEncoding::float32 ? 'f' : 'i';
  record->encoding = encoding == SampleEncoding::float32 ? DE_FLOAT32 : DE_STEIM2;
  record->byteorder = kBigEndian;
  record->reclen = kMseedRecordLength;
  blkt_100_s rate{};
  rate.samprate = sampleRate;
  MicrosecondBlockette microseconds;
  std::int32_t sample = 0;  // a zero is the same bits as float and as count
  std::vector<std::uint8_t> kept;
  if (msr_addblockette(record, reinterpret_cast<char*>(&rate), sizeof rate, 100, 0) != nullptr &&
      msr_addblockette(record, reinterpret_cast<char*>(&microseconds), sizeof microseconds, 1001,
                       0) != nullptr) {
    record->datasamples = &sample;
    record->numsamples = 1;
    record->samplecnt = 1;
    int64_t packed = 0;
    if (msr_pack(record, keepRecord, &kept, &packed, 1, 0) != 1 || packed != 1) {
      kept.clear();
    }
    record->datasamples = nullptr;
    record->numsamples = 0;
  }
  msr_free(&record);
  return kept;
}

}  // namespace

void quietLibmseed() {
  ms_loginit(discardLibmseedMessage, nullptr, discardLibmseedMessage, nullptr);
}

RecordLayout libmseedRecordLayout(const std::string& file, const StreamCodes& codes,
                                  float sampleRate, SampleEncoding encoding) {
  quietLibmseed();
  std::vector<std::uint8_t> record = libmseedRecordOfOneSample(codes, sampleRate, encoding);
  if (record.size() != static_cast<std::size_t>(kMseedRecordLength)) {
    throw ToolError(file, "libmseed could not prepare the records");
  }
  const std::size_t dataOffset = loadBigEndian16(record.data() + kDataOffsetOffset);
  RecordLayout layout;
  layout.microsecondsAt = microsecondsOffsetIn(record);
  if (layout.microsecondsAt == 0 || dataOffset <= layout.microsecondsAt ||
      dataOffset >= record.size()) {
    throw ToolError(file, "libmseed could not prepare the records");
  }
  nominalRateForFastStreams(record.data());
  const std::size_t dataBytes = record.size() - dataOffset;
  layout.dataRoom = encoding == SampleEncoding::float32 ? dataBytes / kFloat32Bytes
                                                        : dataBytes / kSteim2FrameBytes;
  record.resize(dataOffset);
  layout.header = std::move(record);
  return layout;
}

void writeSequenceNumber(std::span<std::uint8_t> record, std::int64_t recordsBefore) {
  std::int64_t number = recordsBefore % kLargestSequenceNumber + 1;
  for (std::size_t digit = kSequenceNumberDigits; digit-- > 0;) {
    record[kSequenceNumberOffset + digit] = static_cast<std::uint8_t>('0' + number % 10);
    number /= 10;
  }
}

void writeSampleCount(std::span<std::uint8_t> record, std::uint16_t samples) {
  storeBigEndian16(record.data() + kSampleCountOffset, samples);
}

void writeRecordStart(std::span<std::uint8_t> record, std::size_t microsecondsAt, MicroTime time) {
  // The nearest ten-thousandth, the microseconds from -50 to 49 making up the rest; neither
  // step leaves the range of MicroTime.
  MicroTime microseconds =
      ((time % kMicrosecondsPerFraction) + kMicrosecondsPerFraction) % kMicrosecondsPerFraction;
  if (microseconds >= kMicrosecondsPerFraction / 2) {
    microseconds -= kMicrosecondsPerFraction;
  }
  const MicroTime start = time - microseconds;
  const DayNumber day = dayOf(start);
  const MicroTime ofDay =
      ((start % kMicrosecondsPerDay) + kMicrosecondsPerDay) % kMicrosecondsPerDay;
  const std::int64_t second = ofDay / kMicrosecondsPerSecond;
  const YearDay date = yearDayOf(day);
  // BTIME's year is 16 bits: years past 65535 (or before 0) keep their low 16 bits.
  storeBigEndian16(record.data() + kStartYearOffset, static_cast<std::uint16_t>(date.year));
  storeBigEndian16(record.data() + kStartDayOffset, static_cast<std::uint16_t>(date.dayOfYear));
  // Safe casts: hours, minutes, seconds and ten-thousandths of a day each fit their field.
  record[kStartHourOffset] = static_cast<std::uint8_t>(second / kSecondsPerHour);
  record[kStartMinuteOffset] = static_cast<std::uint8_t>(second / kSecondsPerMinute % 60);
  record[kStartSecondOffset] = static_cast<std::uint8_t>(second % kSecondsPerMinute);
  storeBigEndian16(
      record.data() + kStartFractionOffset,
      static_cast<std::uint16_t>(ofDay % kMicrosecondsPerSecond / kMicrosecondsPerFraction));
  // Safe cast: the microseconds lie in -50 to 49.
  record[microsecondsAt] = static_cast<std::uint8_t>(static_cast<std::int8_t>(microseconds));
}

}  // namespace zarn::sdtool
