// miniSEED 2 records, laid out by libmseed and packed by our own codecs: big-endian, 4096
// bytes, float32 or Steim-2, each record carrying the exact float32 sample rate (blockette 100)
// and its start to the microsecond (blockette 1001).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/time.h"
#include "seed/mseed_codes.h"

namespace zarn::sdtool {

enum class SampleEncoding { float32, steim2 };

// The length of every record written.
inline constexpr int kMseedRecordLength = 4096;

// The samples of a trace as 32-bit words: the float's bits for float32, the count for Steim-2,
// so that both are compared and merged the same way.
using SampleWord = std::int32_t;

// Empty when a stream at `sampleRate` samples per second with `samples` samples from `start`
// can be written; otherwise why not: the rate is not finite and positive, lies below one sample
// in 32767 x 32767 seconds, or the last sample would fall after the year 2999.
std::string unusableTrace(float sampleRate, MicroTime start, std::int64_t samples);

// The time of sample `index` of a trace starting at `start`, rounded to the microsecond as
// libmseed rounds it. Only for traces unusableTrace accepts.
MicroTime sampleTime(MicroTime start, std::int64_t index, double sampleRate);

// The first index from 0 to `count` whose sample lies at or after `time`.
std::int64_t firstSampleFrom(MicroTime start, double sampleRate, std::int64_t count,
                             MicroTime time);

// "YYYY-MM-DDTHH:MM:SS[.ffffff]" UTC; throws ToolError naming `file` for any other text.
MicroTime parseUtcTime(const std::string& file, const std::string& text);

using RecordSink = std::function<void(std::span<const std::uint8_t>)>;

// Packs one stream's samples into records handed to `sink`: appended samples continue the
// current trace; startTrace begins another one (after a gap). Sequence numbers run on over
// every trace of the stream. Throws ToolError naming `file` when libmseed cannot lay out the
// records or the samples cannot be packed (Steim-2 counts further apart than 30 bits), and
// passes on whatever `sink` throws; a packer that threw packs no more, every later call
// throwing the same.
class StreamPacker {
 public:
  StreamPacker(std::string file, const StreamCodes& codes, float sampleRate,
               SampleEncoding encoding, RecordSink sink);
  ~StreamPacker();
  StreamPacker(const StreamPacker&) = delete;
  StreamPacker& operator=(const StreamPacker&) = delete;

  // Packs what is pending and begins a trace at `start`. A part of a longer trace begins at
  // its sample `firstSample`: its records start where they would had the trace been packed
  // in one piece.
  void startTrace(MicroTime start, std::int64_t firstSample = 0);
  // Adds samples to the current trace, packing every record they fill.
  void append(std::span<const SampleWord> samples);
  // Packs what is pending into a last, part-filled record.
  void finish();

  struct State;  // the record being built and the samples waiting for one

 private:
  State* state_;
};

// The samples a float32 record holds: every record of a trace but its last holds this many.
std::int64_t float32RecordSamples();

// The 4096-byte records `records` numbered on from the `recordsBefore` records that precede
// them in their stream (1 to 999999, then 1 again, as libmseed numbers them); returns the
// count they reach.
std::int64_t numberRecords(std::span<std::uint8_t> records, std::int64_t recordsBefore);

// One continuous run of samples of a stream read back from a file.
struct StoredTrace {
  StreamCodes codes;
  double sampleRate = 0;
  MicroTime start = 0;
  SampleEncoding encoding = SampleEncoding::float32;
  std::vector<SampleWord> samples;
};

// Every record of a day file, joined into traces where records continue within half a
// sample. The file must read whole, as the archive writes it: throws ToolError, naming the
// damage, for a path that is no regular file, an empty file, one that is cut short, a record
// that does not parse or decode or is not of quality D, and for samples neither float32 nor
// integers. Records of any length libmseed reads are taken.
std::vector<StoredTrace> readStoredTraces(const std::string& path);

// The same traces as they are read, for readers that need not hold the day: `begin` gets
// each trace's codes, rate, start and encoding (no samples), `samples` then every record's
// samples of it in turn, while memory holds a few records. Throws ToolError for the same
// damage as readStoredTraces, after handing on what came before it.
struct StoredTraceVisitor {
  std::function<void(const StoredTrace& head)> begin;
  std::function<void(std::span<const SampleWord> samples)> samples;
};
void streamStoredTraces(const std::string& path, const StoredTraceVisitor& visitor);

// The samples of a day file record by record on demand, in file order, for a reader that goes
// through the file beside another source (samples of the same traces: their spans are known
// from streamStoredTraces). Throws ToolError for the same damage as readStoredTraces.
class StoredSampleCursor {
 public:
  explicit StoredSampleCursor(const std::string& path);
  ~StoredSampleCursor();
  StoredSampleCursor(const StoredSampleCursor&) = delete;
  StoredSampleCursor& operator=(const StoredSampleCursor&) = delete;

  // The next record's samples, empty after the last; valid until the next call.
  std::span<const SampleWord> next();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Where each trace of a day file lies, without its samples: its codes, rate, start and
// encoding (`samples` left empty) and how many samples it has. Read as streamStoredTraces
// reads, with its damage.
struct StoredTraceHead {
  StoredTrace trace;
  std::int64_t samples = 0;
};
std::vector<StoredTraceHead> readStoredTraceHeads(const std::string& path);

// The records one at a time, each a trace of its own, in file order, for readers that look at
// a record at a time. Throws ToolError for the same damage as readStoredTraces.
using StoredRecordSink = std::function<void(const StoredTrace& record)>;
void streamStoredRecords(const std::string& path, const StoredRecordSink& sink);

}  // namespace zarn::sdtool
