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
#include <memory>

#include "common/continuity.h"
#include "common/display_text.h"
#include "common/tool_error.h"
#include "seed/float32_samples.h"
#include "seed/record_layout.h"
#include "steim/steim2_frames.h"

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
// Factor and multiplier reach at most this many samples a second (or seconds a sample).
constexpr double kLargestFactor = 32767.0;

MicroTime lastWritableTime() {
  return ms_time2hptime(2999, 365, 23, 59, 59, 999999);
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
  quietLibmseed();
  std::string copy = text;
  const hptime_t time = ms_timestr2hptime(copy.data());
  if (time == HPTERROR) {
    throw ToolError(file, "the start \"" + text + "\" is not a time YYYY-MM-DDTHH:MM:SS");
  }
  return time;
}

namespace {

// A Steim-2 frame holds at most 15 words of 7 differences.
constexpr std::size_t kMostSteim2SamplesPerFrame = 105;
// Samples staged a few records' worth at a time, so that moving them to the front is rare.
constexpr std::size_t kStagedRecords = 4;

}  // namespace

struct StreamPacker::State {
  std::string file;
  RecordSink sink;
  SampleEncoding encoding;
  double sampleRate = 0;
  RecordLayout layout;
  // A record is packed while more samples than this wait, as libmseed packs them: the most the
  // data area could hold. A Steim-2 record takes at least 14 fewer, more than the 6 counts the
  // greedy packing looks ahead, so the waiting samples decide it as the whole trace would.
  std::size_t heldBack = 0;
  // The record being built: its header laid out once, the fields that change written in place.
  std::vector<std::uint8_t> record;
  // Samples of the current trace that no record has taken yet: [stagedFrom, stagedTo). The
  // last `lent` of them are copies of samples the current append still holds.
  std::vector<SampleWord> staging;
  std::size_t stagedFrom = 0;
  std::size_t stagedTo = 0;
  std::size_t lent = 0;
  MicroTime origin = 0;          // the current trace's first sample
  std::int64_t nextSample = 0;   // the trace's index of the first sample no record has taken
  std::int64_t recordsMade = 0;  // over every trace of the stream
  // Steim-2 frames carry on from the count before them, the stream's first from its own.
  SampleWord lastCount = 0;
  bool countsPacked = false;
  // A packer whose sink or packing failed packs no more: every later call throws the same.
  std::exception_ptr failure;
};

namespace {

using State = StreamPacker::State;

std::size_t stagedCount(const State& state) {
  return state.stagedTo - state.stagedFrom;
}

std::span<const SampleWord> staged(const State& state) {
  return std::span(state.staging).subspan(state.stagedFrom, stagedCount(state));
}

// Adds samples after the staged ones, first moving those to the front when the room after
// them is short.
void stage(State& state, std::span<const SampleWord> samples) {
  if (state.stagedTo + samples.size() > state.staging.size()) {
    std::copy(state.staging.begin() + static_cast<std::ptrdiff_t>(state.stagedFrom),
              state.staging.begin() + static_cast<std::ptrdiff_t>(state.stagedTo),
              state.staging.begin());
    state.stagedTo -= state.stagedFrom;
    state.stagedFrom = 0;
  }
  std::copy(samples.begin(), samples.end(),
            state.staging.begin() + static_cast<std::ptrdiff_t>(state.stagedTo));
  state.stagedTo += samples.size();
}

// Fills the data area with the first samples of `samples`; how many it took.
std::size_t packFloat32(State& state, std::span<const SampleWord> samples,
                        std::span<std::uint8_t> data) {
  const std::size_t taken = std::min(samples.size(), state.layout.dataRoom);
  storeFloat32BigEndian(samples.first(taken), data);
  // The last record of a trace is zero-filled after its samples.
  std::fill(data.begin() + static_cast<std::ptrdiff_t>(taken * sizeof(SampleWord)), data.end(),
            std::uint8_t{0});
  return taken;
}

std::size_t packSteim2Frames(State& state, std::span<const SampleWord> samples,
                             std::span<std::uint8_t> data) {
  const SampleWord previous = state.countsPacked ? state.lastCount : samples.front();
  const steim::Steim2Packing packing = steim::packSteim2(samples, previous, data);
  if (packing.status != steim::Steim2Status::packed || packing.samples == 0) {
    throw ToolError(state.file, "the samples could not be packed: count " +
                                    std::to_string(state.nextSample + packing.samples) +
                                    " of the trace lies further from the count before it than "
                                    "a Steim-2 word holds (30 bits)");
  }
  state.lastCount = samples[packing.samples - 1];
  state.countsPacked = true;
  return packing.samples;
}

// Packs the next record of the current trace from the first samples of `samples` (all that
// remain of the trace, or more than heldBack) and hands it to the sink; how many it took.
std::size_t packRecord(State& state, std::span<const SampleWord> samples) {
  const std::span<std::uint8_t> record(state.record);
  const std::span<std::uint8_t> data = record.subspan(state.layout.header.size());
  const std::size_t taken = state.encoding == SampleEncoding::float32
                                ? packFloat32(state, samples, data)
                                : packSteim2Frames(state, samples, data);
  // Safe cast: a 4096-byte record holds fewer than 65536 samples.
  writeSampleCount(record, static_cast<std::uint16_t>(taken));
  // Each record's start from the trace's first sample, not from the record before it.
  writeRecordStart(record, state.layout.microsecondsAt,
                   sampleTime(state.origin, state.nextSample, state.sampleRate));
  writeSequenceNumber(record, state.recordsMade);
  state.nextSample += static_cast<std::int64_t>(taken);
  ++state.recordsMade;
  state.sink(record);
  return taken;
}

// Packs the staged samples, then `samples`, into every record that more than heldBack
// waiting samples fill, and stages what is left.
void packAppended(State& state, std::span<const SampleWord> samples) {
  std::size_t at = 0;  // samples[at...] are neither packed nor staged
  state.lent = 0;
  while (stagedCount(state) + (samples.size() - at) > state.heldBack) {
    if (stagedCount(state) == 0) {
      at += packRecord(state, samples.subspan(at));
      continue;
    }
    // A record that begins among the staged samples sees enough of those after them.
    const std::size_t lend =
        std::min(samples.size() - at,
                 (state.heldBack + 1) - std::min(stagedCount(state), state.heldBack + 1));
    stage(state, samples.subspan(at, lend));
    at += lend;
    state.lent += lend;
    state.stagedFrom += packRecord(state, staged(state));
    // Staged samples the append still holds are packed from there.
    if (stagedCount(state) <= state.lent) {
      at -= stagedCount(state);
      state.stagedFrom = state.stagedTo = 0;
      state.lent = 0;
    }
  }
  state.lent = 0;
  stage(state, samples.subspan(at));
}

// Packs every staged sample, the last record part-filled.
void packStaged(State& state) {
  while (stagedCount(state) > 0) {
    state.stagedFrom += packRecord(state, staged(state));
  }
  state.stagedFrom = state.stagedTo = 0;
}

// Runs a step of the packing, unless an earlier one failed; a failure stops the packer.
template <typename Step>
void unlessStopped(State& state, Step step) {
  if (state.failure) {
    std::rethrow_exception(state.failure);
  }
  try {
    step();
  } catch (...) {
    state.failure = std::current_exception();
    throw;
  }
}

}  // namespace

StreamPacker::StreamPacker(std::string file, const StreamCodes& codes, float sampleRate,
                           SampleEncoding encoding, RecordSink sink)
    : state_(nullptr) {
  RecordLayout layout = libmseedRecordLayout(file, codes, sampleRate, encoding);
  const std::size_t heldBack = encoding == SampleEncoding::float32
                                   ? layout.dataRoom
                                   : layout.dataRoom * kMostSteim2SamplesPerFrame;
  auto state = std::make_unique<State>();
  state->file = std::move(file);
  state->sink = std::move(sink);
  state->encoding = encoding;
  state->sampleRate = sampleRate;
  state->layout = std::move(layout);
  state->heldBack = heldBack;
  state->record.assign(state->layout.header.begin(), state->layout.header.end());
  state->record.resize(kRecordLength);
  state->staging.resize(kStagedRecords * (heldBack + 1));
  state_ = state.release();
}

StreamPacker::~StreamPacker() {
  delete state_;
}

void StreamPacker::startTrace(MicroTime start, std::int64_t firstSample) {
  State& state = *state_;
  unlessStopped(state, [&state] { packStaged(state); });
  state.origin = start;
  state.nextSample = firstSample;
}

void StreamPacker::append(std::span<const SampleWord> samples) {
  State& state = *state_;
  unlessStopped(state, [&state, samples] { packAppended(state, samples); });
}

void StreamPacker::finish() {
  State& state = *state_;
  unlessStopped(state, [&state] { packStaged(state); });
}

std::int64_t float32RecordSamples() {
  // What the header and blockettes leave of a record: every record of a trace but its last
  // is full.
  static const std::int64_t samples = static_cast<std::int64_t>(
      libmseedRecordLayout("", StreamCodes{"XX", "PROBE", "", "HHZ"}, 1.0f, SampleEncoding::float32)
          .dataRoom);
  return samples;
}

std::int64_t numberRecords(std::span<std::uint8_t> records, std::int64_t recordsBefore) {
  std::int64_t count = recordsBefore;
  for (std::size_t at = 0; at + kRecordLength <= records.size(); at += kRecordLength) {
    writeSequenceNumber(records.subspan(at, kRecordLength), count);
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
    quietLibmseed();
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

std::vector<StoredTraceHead> readStoredTraceHeads(const std::string& path) {
  std::vector<StoredTraceHead> heads;
  streamStoredTraces(path, {[&](const StoredTrace& head) {
                              heads.push_back({head, 0});
                            },
                            [&](std::span<const SampleWord> samples) {
                              heads.back().samples += static_cast<std::int64_t>(samples.size());
                            }});
  return heads;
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
