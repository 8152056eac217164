/*
 * Packs one stream's samples into miniSEED records with libmseed's msr_pack and corrects each
 * record's header before the sink gets it. startTrace sets the origin and sample index that times
 * are counted from, append packs what fills whole records and keeps the rest in pending_, and
 * finish flushes that rest. State links the class to the C callback takeRecord: it carries the
 * time base and sink in, and the sample count and a caught exception out.
 */
#include "libmseed_packer.h"

#include <algorithm>
#include <cstring>

#include "common/tool_error.h"

namespace zarn::sdtool::testing {
namespace {

constexpr flag kBigEndian = 1;
// The fixed section of a data record header: the start as BTIME (year and day of the year,
// hour, minute, second, an unused byte, ten-thousandths of a second), the sample count, the
// nominal rate as factor and multiplier, and the offset of the first blockette.
constexpr std::size_t kStartYearOffset = 20;
constexpr std::size_t kStartDayOffset = 22;
constexpr std::size_t kStartHourOffset = 24;
constexpr std::size_t kStartMinuteOffset = 25;
constexpr std::size_t kStartSecondOffset = 26;
constexpr std::size_t kStartFractionOffset = 28;
constexpr std::size_t kSampleCountOffset = 30;
constexpr std::size_t kRateFactorOffset = 32;
constexpr std::size_t kRateMultiplierOffset = 34;
constexpr std::size_t kFirstBlocketteOffset = 46;
constexpr std::size_t kFixedHeaderSize = 48;
// A blockette: its type, the offset of the next; blockette 1001's microseconds at byte 5.
constexpr std::size_t kBlocketteNextOffset = 2;
constexpr std::uint16_t kMicrosecondBlocketteType = 1001;
constexpr std::size_t kMicrosecondsOffset = 5;
constexpr MicroTime kMicrosecondsPerFraction = 100;
constexpr std::int16_t kLargestFactor = 32767;

// The body of blockette 1001 without its 4-byte header, as msr_addblockette takes it;
// microseconds, the second byte here, thus lands at byte 5.
struct MicrosecondBlockette {
  std::uint8_t timingQuality = 0;
  std::int8_t microseconds = 0;
  std::uint8_t reserved = 0;
  std::uint8_t frameCount = 0;
};

void store16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value & 0xFFu);
}

std::uint16_t load16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

// Two zero fields state no rate, so they become 32767 times 32767, about 1.07 billion samples per
// second; a pair with either field set stays.
void nominalRateForFastStreams(std::uint8_t* record) {
  if (load16(record + kRateFactorOffset) == 0 && load16(record + kRateMultiplierOffset) == 0) {
    store16(record + kRateFactorOffset, kLargestFactor);
    store16(record + kRateMultiplierOffset, kLargestFactor);
  }
}

// Splits the time between the BTIME, which counts in 100 microseconds, and a signed remainder in
// blockette 1001. A record without that blockette keeps the start libmseed gave it.
void setRecordStart(std::uint8_t* record, int length, MicroTime time) {
  const auto size = static_cast<std::size_t>(length);
  std::size_t blockette = load16(record + kFirstBlocketteOffset);
  while (blockette >= kFixedHeaderSize && blockette + kMicrosecondsOffset < size &&
         load16(record + blockette) != kMicrosecondBlocketteType) {
    const std::size_t next = load16(record + blockette + kBlocketteNextOffset);
    // Offsets must grow, so a looping chain cannot hang the walk; a closing zero or a step back
    // ends it.
    blockette = next > blockette ? next : 0;
  }
  if (blockette < kFixedHeaderSize || blockette + kMicrosecondsOffset >= size) {
    return;
  }
  // The added 100 keeps the remainder positive for times before 1970. Upper halves then turn
  // negative, giving -50 to 49, which fits an int8: 1234567 splits into 1234600, a fraction of
  // 2346, and -33.
  MicroTime microseconds =
      ((time % kMicrosecondsPerFraction) + kMicrosecondsPerFraction) % kMicrosecondsPerFraction;
  if (microseconds >= kMicrosecondsPerFraction / 2) {
    microseconds -= kMicrosecondsPerFraction;
  }
  BTime start{};
  if (ms_hptime2btime(time - microseconds, &start) != 0) {
    return;
  }
  store16(record + kStartYearOffset, start.year);
  store16(record + kStartDayOffset, start.day);
  record[kStartHourOffset] = start.hour;
  record[kStartMinuteOffset] = start.min;
  record[kStartSecondOffset] = start.sec;
  store16(record + kStartFractionOffset, start.fract);
  record[blockette + kMicrosecondsOffset] =
      static_cast<std::uint8_t>(static_cast<std::int8_t>(microseconds));
}

void copyCode(char (&field)[11], const std::string& code) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, code.data(), std::min(code.size(), sizeof field - 1));
}

void discardMessage(char*) {}

void takeRecord(char* record, int length, void* stateData) {
  auto& state = *static_cast<LibmseedStreamPacker::State*>(stateData);
  if (state.failure) {
    return;
  }
  // An exception must not unwind through libmseed's C frames, so it is stored here and pack
  // rethrows it.
  try {
    auto* bytes = reinterpret_cast<std::uint8_t*>(record);
    nominalRateForFastStreams(bytes);
    // This must come before packedInCall grows, as the time is that of the record's first sample:
    // with packed at 5000 and earlier records of 400 and 380 samples in this call, the index is
    // 5780.
    setRecordStart(bytes, length,
                   sampleTime(state.origin, state.packed + state.packedInCall, state.sampleRate));
    state.packedInCall += load16(bytes + kSampleCountOffset);
    state.sink(std::span<const std::uint8_t>{bytes, static_cast<std::size_t>(length)});
  } catch (...) {
    state.failure = std::current_exception();
  }
}

}  // namespace

LibmseedStreamPacker::LibmseedStreamPacker(std::string file, const StreamCodes& codes,
                                           float sampleRate, SampleEncoding encoding,
                                           RecordSink sink)
    : file_(std::move(file)), state_{std::move(sink), sampleRate, 0, 0, 0, {}} {
  ms_loginit(discardMessage, nullptr, discardMessage, nullptr);
  template_ = msr_init(nullptr);
  MSRecord& record = *template_;
  copyCode(record.network, codes.network);
  copyCode(record.station, codes.station);
  copyCode(record.location, codes.location);
  copyCode(record.channel, codes.channel);
  record.dataquality = 'D';
  record.samprate = sampleRate;
  record.sampletype = encoding == SampleEncoding::float32 ? 'f' : 'i';
  record.encoding = encoding == SampleEncoding::float32 ? DE_FLOAT32 : DE_STEIM2;
  record.byteorder = kBigEndian;
  record.reclen = kMseedRecordLength;
  blkt_100_s rate{};
  rate.samprate = sampleRate;
  MicrosecondBlockette microseconds;
  if (msr_addblockette(template_, reinterpret_cast<char*>(&rate), sizeof rate, 100, 0) == nullptr ||
      msr_addblockette(template_, reinterpret_cast<char*>(&microseconds), sizeof microseconds, 1001,
                       0) == nullptr) {
    // The destructor does not run when a constructor throws, so the template is freed here.
    msr_free(&template_);
    throw ToolError(file_, "libmseed could not prepare the records");
  }
}

LibmseedStreamPacker::~LibmseedStreamPacker() {
  msr_free(&template_);
}

std::int64_t LibmseedStreamPacker::pack(std::span<const SampleWord> samples, bool flush) {
  if (samples.empty()) {
    return 0;
  }
  MSRecord& record = *template_;
  record.starttime = sampleTime(state_.origin, state_.packed, state_.sampleRate);
  record.datasamples = const_cast<SampleWord*>(samples.data());
  record.numsamples = static_cast<int64_t>(samples.size());
  record.samplecnt = record.numsamples;
  int64_t packed = 0;
  state_.packedInCall = 0;
  const int result = msr_pack(&record, takeRecord, &state_, &packed, flush ? 1 : 0, 0);
  // msr_free also frees datasamples, so the borrowed pointer is cleared before anything below can
  // throw.
  record.datasamples = nullptr;
  record.numsamples = 0;
  if (state_.failure) {
    std::rethrow_exception(state_.failure);
  }
  if (result < 0) {
    throw ToolError(file_, "libmseed could not pack the samples");
  }
  state_.packed += packed;
  return packed;
}

void LibmseedStreamPacker::packPending(bool flush) {
  const auto packed = static_cast<std::size_t>(pack(pending_, flush));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(packed));
}

void LibmseedStreamPacker::startTrace(MicroTime start, std::int64_t firstSample) {
  // Samples left from the previous trace must go out first, as their times depend on the old
  // origin and count.
  packPending(true);
  state_.origin = start;
  state_.packed = firstSample;
}

void LibmseedStreamPacker::append(std::span<const SampleWord> samples) {
  // Leftovers must precede the new samples, so both are joined in pending_; without leftovers the
  // loop below packs straight from the caller's span.
  if (!pending_.empty()) {
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    packPending(false);
    return;
  }
  constexpr std::size_t kWindow = 1 << 16;
  std::size_t at = 0;
  while (at < samples.size()) {
    const std::size_t count = std::min(kWindow, samples.size() - at);
    const auto packed = static_cast<std::size_t>(pack(samples.subspan(at, count), false));
    // The next window starts at the first unpacked sample: if the first window of 70001 samples
    // packs 65000, the second holds the remaining 5001.
    at += packed;
    // A short window already reached the end of the input, and one that packs nothing would repeat
    // forever.
    if (count < kWindow || packed == 0) {
      break;
    }
  }
  pending_.assign(samples.begin() + static_cast<std::ptrdiff_t>(at), samples.end());
}

void LibmseedStreamPacker::finish() {
  packPending(true);
}

}  // namespace zarn::sdtool::testing
