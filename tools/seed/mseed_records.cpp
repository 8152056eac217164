#include "seed/mseed_records.h"

#include <fcntl.h>
#include <libmseed.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>

#include "common/continuity.h"
#include "common/display_text.h"
#include "common/tool_error.h"

namespace zarn::sdtool {
namespace {

constexpr int kRecordLength = kMseedRecordLength;
// Reading a day file: the record length is each record's own (blockette 1000), up to
// libmseed's largest.
constexpr int kDetectLength = -1;
constexpr std::size_t kLargestRecord = MAXRECLEN;
// What a record is first parsed from: any record up to this length, the archive's all; a
// longer one is parsed again from as many bytes as it needs.
constexpr std::size_t kFirstLook = std::size_t{64} << 10;
// The fixed section of a data record header: the sequence number as six ASCII digits, and
// the number of samples, a big-endian uint16.
constexpr std::size_t kSequenceNumberOffset = 0;
constexpr std::size_t kSequenceNumberDigits = 6;
constexpr std::int64_t kLargestSequenceNumber = 999999;
constexpr std::size_t kSampleCountOffset = 30;
constexpr flag kBigEndian = 1;

// The fixed section of a data record header: the nominal rate as factor and multiplier,
// two big-endian int16.
constexpr std::size_t kRateFactorOffset = 32;
constexpr std::size_t kRateMultiplierOffset = 34;
// Factor and multiplier reach at most this many samples a second (or seconds a sample).
constexpr double kLargestFactor = 32767.0;

// The fixed section of a data record header: the start as BTIME (year and day of the year,
// big-endian uint16; hour, minute, second, one unused byte; ten-thousandths of a second,
// big-endian uint16), and the offset of the first blockette, a big-endian uint16.
constexpr std::size_t kStartYearOffset = 20;
constexpr std::size_t kStartDayOffset = 22;
constexpr std::size_t kStartHourOffset = 24;
constexpr std::size_t kStartMinuteOffset = 25;
constexpr std::size_t kStartSecondOffset = 26;
constexpr std::size_t kStartFractionOffset = 28;
constexpr std::size_t kFirstBlocketteOffset = 46;
// A blockette begins with its type and the offset of the next one (0 after the last), both
// big-endian uint16; blockette 1001 holds the start's microseconds, an int8, at byte 5.
constexpr std::size_t kBlocketteNextOffset = 2;
constexpr std::uint16_t kMicrosecondBlocketteType = 1001;
constexpr std::size_t kMicrosecondsOffset = 5;
constexpr std::size_t kFixedHeaderSize = 48;
// BTIME counts ten-thousandths of a second; blockette 1001 adds -50 to 49 microseconds.
constexpr MicroTime kMicrosecondsPerFraction = 100;

// Blockette 1001's microseconds make the start exact; libmseed sets them from the start time.
struct MicrosecondBlockette {
  std::uint8_t timingQuality = 0;
  std::int8_t microseconds = 0;
  std::uint8_t reserved = 0;
  std::uint8_t frameCount = 0;
};

void storeBigEndian16(std::uint8_t* at, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  at[0] = static_cast<std::uint8_t>(bits >> 8);
  at[1] = static_cast<std::uint8_t>(bits & 0xFFu);
}

std::int16_t loadBigEndian16(const std::uint8_t* at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] << 8 | at[1]));
}

// libmseed writes 0/0 for a rate factor and multiplier cannot reach (faster than
// 32767 x 32767 a second); readers that ignore blockette 100 then see the fastest they can.
void nominalRateForFastStreams(std::uint8_t* record) {
  if (loadBigEndian16(record + kRateFactorOffset) == 0 &&
      loadBigEndian16(record + kRateMultiplierOffset) == 0) {
    storeBigEndian16(record + kRateFactorOffset, static_cast<std::int16_t>(kLargestFactor));
    storeBigEndian16(record + kRateMultiplierOffset, static_cast<std::int16_t>(kLargestFactor));
  }
}

std::uint16_t loadBigEndianU16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

// Sets a record's start, in BTIME and blockette 1001, to `time`. libmseed takes the start of
// every record after the first of a packing call from the rounded start of that first, which
// can be a microsecond off the start its first sample has.
void setRecordStart(std::uint8_t* record, MicroTime time) {
  std::size_t blockette = loadBigEndianU16(record + kFirstBlocketteOffset);
  // The chain runs forward inside the record; anything else is not libmseed's and is left.
  while (blockette >= kFixedHeaderSize && blockette + kMicrosecondsOffset < kRecordLength &&
         loadBigEndianU16(record + blockette) != kMicrosecondBlocketteType) {
    const std::size_t next = loadBigEndianU16(record + blockette + kBlocketteNextOffset);
    blockette = next > blockette ? next : 0;
  }
  if (blockette < kFixedHeaderSize || blockette + kMicrosecondsOffset >= kRecordLength) {
    return;
  }
  // The nearest ten-thousandth, the microseconds from -50 to 49 making up the rest.
  MicroTime microseconds =
      ((time % kMicrosecondsPerFraction) + kMicrosecondsPerFraction) % kMicrosecondsPerFraction;
  if (microseconds >= kMicrosecondsPerFraction / 2) {
    microseconds -= kMicrosecondsPerFraction;
  }
  BTime start{};
  if (ms_hptime2btime(time - microseconds, &start) != 0) {
    return;
  }
  storeBigEndian16(record + kStartYearOffset, static_cast<std::int16_t>(start.year));
  storeBigEndian16(record + kStartDayOffset, static_cast<std::int16_t>(start.day));
  record[kStartHourOffset] = start.hour;
  record[kStartMinuteOffset] = start.min;
  record[kStartSecondOffset] = start.sec;
  storeBigEndian16(record + kStartFractionOffset, static_cast<std::int16_t>(start.fract));
  // Safe cast: the microseconds lie in -50 to 49.
  record[blockette + kMicrosecondsOffset] =
      static_cast<std::uint8_t>(static_cast<std::int8_t>(microseconds));
}

void copyCode(char (&field)[11], const std::string& code) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, code.data(), std::min(code.size(), sizeof field - 1));
}

MicroTime lastWritableTime() {
  return ms_time2hptime(2999, 365, 23, 59, 59, 999999);
}

// libmseed's own messages would make a second line on stderr; the command's error says what
// failed.
void discardLibraryMessage(char*) {}

void quietLibrary() {
  ms_loginit(discardLibraryMessage, nullptr, discardLibraryMessage, nullptr);
}

}  // namespace

std::string unusableTrace(float sampleRate, MicroTime start, std::int64_t samples) {
  const double rate = sampleRate;
  if (!std::isfinite(rate) || rate <= 0) {
    return "the sample rate " + exactText(sampleRate) + " is not a positive number";
  }
  if (rate < 1.0 / (kLargestFactor * kLargestFactor)) {
    return "the sample rate is below one sample in 32767 x 32767 seconds";
  }
  const double lastOffset =
      static_cast<double>(std::max<std::int64_t>(samples - 1, 0)) / rate * HPTMODULUS;
  if (static_cast<double>(start) + lastOffset > static_cast<double>(lastWritableTime())) {
    return "the last sample would fall after the year 2999";
  }
  return {};
}

MicroTime sampleTime(MicroTime start, std::int64_t index, double sampleRate) {
  return start + static_cast<MicroTime>(static_cast<double>(index) / sampleRate * HPTMODULUS + 0.5);
}

std::int64_t firstSampleFrom(MicroTime start, double sampleRate, std::int64_t count,
                             MicroTime time) {
  if (time <= start) {
    return 0;
  }
  const double offset = static_cast<double>(time - start) * sampleRate / HPTMODULUS;
  // The estimate is clamped before it becomes an integer, then moved onto the exact index.
  std::int64_t index =
      static_cast<std::int64_t>(std::ceil(std::clamp(offset, 0.0, static_cast<double>(count))));
  while (index > 0 && sampleTime(start, index - 1, sampleRate) >= time) {
    --index;
  }
  while (index < count && sampleTime(start, index, sampleRate) < time) {
    ++index;
  }
  return index;
}

MicroTime parseUtcTime(const std::string& file, const std::string& text) {
  quietLibrary();
  std::string copy = text;
  const hptime_t time = ms_timestr2hptime(copy.data());
  if (time == HPTERROR) {
    throw ToolError(file, "the start \"" + text + "\" is not a time YYYY-MM-DDTHH:MM:SS");
  }
  return time;
}

struct StreamPacker::State {
  std::string file;
  RecordSink sink;
  SampleEncoding encoding;
  double sampleRate = 0;
  MSRecord* templateRecord = nullptr;
  MicroTime origin = 0;  // the current trace's first sample
  std::int64_t packed = 0;
  std::int64_t packedInCall = 0;  // samples of the records the current packing call has made
  // Samples of the current trace that no full record has taken yet.
  std::vector<SampleWord> pending;
  std::exception_ptr failure;
};

namespace {

void takeRecord(char* record, int length, void* stateData) {
  auto& state = *static_cast<StreamPacker::State*>(stateData);
  if (state.failure) {
    return;
  }
  // No exception may pass through libmseed's C frames: a failed sink is kept until it returns.
  try {
    auto* bytes = reinterpret_cast<std::uint8_t*>(record);
    nominalRateForFastStreams(bytes);
    setRecordStart(bytes,
                   sampleTime(state.origin, state.packed + state.packedInCall, state.sampleRate));
    state.packedInCall += loadBigEndianU16(bytes + kSampleCountOffset);
    state.sink(std::span<const std::uint8_t>{bytes, static_cast<std::size_t>(length)});
  } catch (...) {
    state.failure = std::current_exception();
  }
}

}  // namespace

StreamPacker::StreamPacker(std::string file, const StreamCodes& codes, float sampleRate,
                           SampleEncoding encoding, RecordSink sink)
    : state_(new State{
          std::move(file), std::move(sink), encoding, sampleRate, nullptr, 0, 0, 0, {}, {}}) {
  quietLibrary();
  state_->templateRecord = msr_init(nullptr);
  MSRecord& record = *state_->templateRecord;
  // The template's codes are the ones libmseed writes.
  copyCode(record.network, codes.network);
  copyCode(record.station, codes.station);
  copyCode(record.location, codes.location);
  copyCode(record.channel, codes.channel);
  record.dataquality = 'D';
  record.samprate = sampleRate;
  record.sampletype = encoding == SampleEncoding::float32 ? 'f' : 'i';
  record.encoding = encoding == SampleEncoding::float32 ? DE_FLOAT32 : DE_STEIM2;
  record.byteorder = kBigEndian;
  record.reclen = kRecordLength;
  blkt_100_s rate{};
  rate.samprate = sampleRate;
  MicrosecondBlockette microseconds;
  if (msr_addblockette(state_->templateRecord, reinterpret_cast<char*>(&rate), sizeof rate, 100,
                       0) == nullptr ||
      msr_addblockette(state_->templateRecord, reinterpret_cast<char*>(&microseconds),
                       sizeof microseconds, 1001, 0) == nullptr) {
    const std::string name = state_->file;
    msr_free(&state_->templateRecord);
    delete state_;
    throw ToolError(name, "libmseed could not prepare the records");
  }
}

StreamPacker::~StreamPacker() {
  msr_free(&state_->templateRecord);
  delete state_;
}

std::int64_t StreamPacker::pack(std::span<const SampleWord> samples, bool flush) {
  if (samples.empty()) {
    return 0;
  }
  MSRecord& record = *state_->templateRecord;
  // Each record's start from the trace's first sample, not from the last record's rounded one.
  record.starttime = sampleTime(state_->origin, state_->packed, state_->sampleRate);
  // libmseed only reads the samples; they stay the caller's, so the template never owns them.
  record.datasamples = const_cast<SampleWord*>(samples.data());
  record.numsamples = static_cast<int64_t>(samples.size());
  record.samplecnt = record.numsamples;
  int64_t packed = 0;
  state_->packedInCall = 0;
  const int result = msr_pack(&record, takeRecord, state_, &packed, flush ? 1 : 0, 0);
  record.datasamples = nullptr;
  record.numsamples = 0;
  if (state_->failure) {
    std::rethrow_exception(state_->failure);
  }
  if (result < 0) {
    throw ToolError(state_->file, "libmseed could not pack the samples");
  }
  state_->packed += packed;
  return packed;
}

void StreamPacker::packPending(bool flush) {
  std::vector<SampleWord>& pending = state_->pending;
  const auto packed = static_cast<std::size_t>(pack(pending, flush));
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(packed));
}

void StreamPacker::startTrace(MicroTime start, std::int64_t firstSample) {
  packPending(true);
  state_->origin = start;
  state_->packed = firstSample;
}

void StreamPacker::append(std::span<const SampleWord> samples) {
  std::vector<SampleWord>& pending = state_->pending;
  if (!pending.empty()) {
    pending.insert(pending.end(), samples.begin(), samples.end());
    packPending(false);
    return;
  }
  // Packed where they lie, a window at a time so that a failed sink stops the packing soon;
  // what no full record takes waits for the next samples.
  constexpr std::size_t kWindow = 1 << 16;
  std::size_t at = 0;
  while (at < samples.size()) {
    const std::size_t count = std::min(kWindow, samples.size() - at);
    const auto packed = static_cast<std::size_t>(pack(samples.subspan(at, count), false));
    at += packed;
    if (count < kWindow || packed == 0) {
      break;
    }
  }
  pending.assign(samples.begin() + static_cast<std::ptrdiff_t>(at), samples.end());
}

void StreamPacker::finish() {
  packPending(true);
}

std::int64_t float32RecordSamples() {
  // What the header and blockettes leave of a record, as libmseed lays it out: the first
  // record of a long trace is full.
  static const std::int64_t samples = [] {
    std::int64_t first = 0;
    StreamPacker probe(
        "", StreamCodes{"XX", "PROBE", "", "HHZ"}, 1.0f, SampleEncoding::float32,
        [&first](std::span<const std::uint8_t> record) {
          if (first == 0) {
            first = static_cast<std::uint16_t>(loadBigEndian16(record.data() + kSampleCountOffset));
          }
        });
    probe.startTrace(0);
    const std::vector<SampleWord> zeros(kRecordLength, 0);
    probe.append(zeros);
    return first;
  }();
  return samples;
}

std::int64_t numberRecords(std::span<std::uint8_t> records, std::int64_t recordsBefore) {
  std::int64_t count = recordsBefore;
  for (std::size_t at = 0; at + kRecordLength <= records.size(); at += kRecordLength) {
    std::int64_t number = count % kLargestSequenceNumber + 1;
    for (std::size_t digit = kSequenceNumberDigits; digit-- > 0;) {
      records[at + kSequenceNumberOffset + digit] = static_cast<std::uint8_t>('0' + number % 10);
      number /= 10;
    }
    ++count;
  }
  return count;
}

namespace {

SampleEncoding encodingOf(const MSRecord& record, const std::string& path) {
  if (record.sampletype == 'f' && record.encoding == DE_FLOAT32) {
    return SampleEncoding::float32;
  }
  if (record.sampletype == 'i') {
    return SampleEncoding::steim2;
  }
  throw ToolError(path, "holds samples neither float32 nor integer");
}

bool continues(const StoredTrace& trace, std::int64_t samples, const MSRecord& record,
               SampleEncoding encoding) {
  if (trace.codes.channel != record.channel || trace.codes.station != record.station ||
      trace.codes.network != record.network || trace.codes.location != record.location ||
      trace.sampleRate != record.samprate || trace.encoding != encoding) {
    return false;
  }
  const MicroTime expected = sampleTime(trace.start, samples, trace.sampleRate);
  return jointOf(stepOfMicroseconds(record.starttime - expected),
                 halfSamplePeriod(trace.sampleRate)) == Joint::continues;
}

}  // namespace

namespace {

// Why record `index` (from 1), at byte `at` with `left` bytes from there to the end of the
// file, is not one the archive can take in whole; empty when it is.
std::string recordDamage(const MSRecord* record, int parsed, std::size_t index, std::size_t at,
                         std::size_t left) {
  const std::string which =
      "record " + std::to_string(index) + " (from byte " + std::to_string(at) + ")";
  if (parsed > 0) {
    return which + " is cut short: " + std::to_string(left) + " of its " +
           std::to_string(left + static_cast<std::size_t>(parsed)) + " bytes are there";
  }
  if (parsed != MS_NOERROR || record == nullptr || record->reclen <= 0) {
    return which + " is no miniSEED record: " + std::string(ms_errorstr(parsed));
  }
  if (record->dataquality != 'D') {
    return which + " has the quality " + std::string(1, record->dataquality) +
           ", not D, which a rewrite would lose";
  }
  if (record->numsamples != record->samplecnt) {
    return which + " decodes to " + std::to_string(record->numsamples) + " of its " +
           std::to_string(record->samplecnt) + " samples";
  }
  return {};
}

}  // namespace

namespace {

// A day file read a record at a time: what is held is about two records (at least 128 KiB).
// `refusal` ends the messages that say why the file cannot be read whole.
class DayFileStream {
 public:
  DayFileStream(const std::string& path, std::string refusal)
      : path_(path), refusal_(std::move(refusal)) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
      throw ToolError(path, std::string("cannot read the day file: ") + std::strerror(errno));
    }
    // Refused before it is opened: a FIFO would block the run.
    if (!S_ISREG(status.st_mode)) {
      throw ToolError(path, "is no regular file" + refusal_);
    }
    descriptor_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor_ < 0) {
      throw ToolError(path, std::string("cannot read the day file: ") + std::strerror(errno));
    }
    size_ = static_cast<std::size_t>(status.st_size);
  }
  ~DayFileStream() { close(descriptor_); }
  DayFileStream(const DayFileStream&) = delete;
  DayFileStream& operator=(const DayFileStream&) = delete;

  std::size_t size() const { return size_; }

  // The next `wanted` bytes from file offset `at` (those before it are done with).
  std::uint8_t* bytesAt(std::size_t at, std::size_t wanted) {
    const std::size_t skip = at - heldFrom_;
    if (skip + wanted > held_) {
      std::memmove(buffer_.data(), buffer_.data() + skip, held_ - skip);
      held_ -= skip;
      heldFrom_ = at;
      if (buffer_.size() < 2 * wanted) {
        buffer_.resize(2 * wanted);  // a record longer than any before
      }
      fill(wanted);
    }
    return buffer_.data() + (at - heldFrom_);
  }

 private:
  void fill(std::size_t wanted) {
    while (held_ < wanted) {
      const ssize_t got = read(descriptor_, buffer_.data() + held_, buffer_.size() - held_);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        throw ToolError(path_, std::string("cannot read the day file whole: ") +
                                   (got < 0 ? std::strerror(errno) : "it shrank while read") +
                                   refusal_);
      }
      held_ += static_cast<std::size_t>(got);
    }
  }

  std::string path_;
  std::string refusal_;
  int descriptor_ = -1;
  std::size_t size_ = 0;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(2 * kFirstLook);
  std::size_t heldFrom_ = 0;  // the file offset of buffer_[0]
  std::size_t held_ = 0;
};

struct ParsedRecord {
  MSRecord* record = nullptr;
  ~ParsedRecord() { msr_free(&record); }
};

// The records of a file one after another, parsed and decoded, each checked as the archive
// must take it; `refusal` ends the message of any damage.
class RecordCursor {
 public:
  RecordCursor(const std::string& path, const std::string& refusal, const std::string& emptyFile)
      : path_(path), refusal_(refusal), file_(path, refusal) {
    quietLibrary();
    if (file_.size() == 0) {
      throw ToolError(path, emptyFile);
    }
  }

  // The next record, or none after the last; valid until the next call.
  const MSRecord* next() {
    if (at_ >= file_.size()) {
      return nullptr;
    }
    // Records are taken one after the other at the length each declares, as any writer's
    // records may be; every byte of the file must belong to one.
    const std::size_t left = file_.size() - at_;
    std::size_t length = std::min(left, kFirstLook);
    int result = parse(length);
    if (result > 0 && length < std::min(left, kLargestRecord)) {
      length = std::min(left, kLargestRecord);  // a record longer than the first look
      result = parse(length);
    }
    const std::string failure = recordDamage(parsed_.record, result, index_, at_, left);
    if (!failure.empty()) {
      throw ToolError(path_, failure + refusal_);
    }
    at_ += static_cast<std::size_t>(parsed_.record->reclen);
    ++index_;
    encoding_ = encodingOf(*parsed_.record, path_);
    return parsed_.record;
  }
  SampleEncoding encoding() const { return encoding_; }

 private:
  int parse(std::size_t length) {
    return msr_parse(reinterpret_cast<char*>(file_.bytesAt(at_, length)), static_cast<int>(length),
                     &parsed_.record, kDetectLength, 1, 0);
  }

  std::string path_;
  std::string refusal_;
  DayFileStream file_;
  ParsedRecord parsed_;
  std::size_t at_ = 0;
  std::size_t index_ = 1;
  SampleEncoding encoding_ = SampleEncoding::float32;
};

template <typename RecordVisitor>
void forEachRecord(const std::string& path, const std::string& refusal,
                   const std::string& emptyFile, const RecordVisitor& visit) {
  RecordCursor cursor(path, refusal, emptyFile);
  while (const MSRecord* record = cursor.next()) {
    visit(*record, cursor.encoding());
  }
}

std::span<const SampleWord> samplesOf(const MSRecord& record) {
  // Floats and integers alike are 4 bytes a sample, handed on as bits.
  return {static_cast<const SampleWord*>(record.datasamples),
          static_cast<std::size_t>(record.numsamples)};
}

constexpr const char* kNothingMerged = ": left as it is, nothing merged into it";

std::string emptyDayFile() {
  return std::string("is empty, no day file") + kNothingMerged + " (remove it to archive this day)";
}

}  // namespace

struct StoredSampleCursor::State {
  explicit State(const std::string& path) : records(path, kNothingMerged, emptyDayFile()) {}
  RecordCursor records;
};

StoredSampleCursor::StoredSampleCursor(const std::string& path)
    : state_(std::make_unique<State>(path)) {}

StoredSampleCursor::~StoredSampleCursor() = default;

std::span<const SampleWord> StoredSampleCursor::next() {
  const MSRecord* record = state_->records.next();
  return record == nullptr ? std::span<const SampleWord>{} : samplesOf(*record);
}

void streamStoredTraces(const std::string& path, const StoredTraceVisitor& visitor) {
  StoredTrace head;
  std::int64_t samples = 0;
  bool begun = false;
  forEachRecord(path, kNothingMerged, emptyDayFile(),
                [&](const MSRecord& record, SampleEncoding encoding) {
                  if (!begun || !continues(head, samples, record, encoding)) {
                    head = {{record.network, record.station, record.location, record.channel},
                            record.samprate,
                            record.starttime,
                            encoding,
                            {}};
                    samples = 0;
                    begun = true;
                    visitor.begin(head);
                  }
                  samples += record.numsamples;
                  visitor.samples(samplesOf(record));
                });
}

std::vector<StoredTrace> readStoredTraces(const std::string& path) {
  std::vector<StoredTrace> traces;
  streamStoredTraces(path, {[&](const StoredTrace& head) { traces.push_back(head); },
                            [&](std::span<const SampleWord> samples) {
                              traces.back().samples.insert(traces.back().samples.end(),
                                                           samples.begin(), samples.end());
                            }});
  return traces;
}

void streamStoredRecords(const std::string& path, const StoredRecordSink& sink) {
  StoredTrace trace;
  forEachRecord(path, "", "is empty, no day file",
                [&](const MSRecord& record, SampleEncoding encoding) {
                  trace.codes = {record.network, record.station, record.location, record.channel};
                  trace.sampleRate = record.samprate;
                  trace.start = record.starttime;
                  trace.encoding = encoding;
                  const std::span<const SampleWord> samples = samplesOf(record);
                  trace.samples.assign(samples.begin(), samples.end());
                  sink(trace);
                });
}

}  // namespace zarn::sdtool
