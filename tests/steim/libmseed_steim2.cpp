/*
 * Packs counts with libmseed and holds the Steim-2 encoders to the result. libmseedRecords
 * collects finished records through a callback, with the data offset and sample count read from
 * each header. differenceFromLibmseed then walks those records, letting an encoder fill the same
 * frame area, and carries the number of counts taken from one record to the next. refusedCount
 * makes the same walk without libmseed's records, in frames of its own. Both walks take the
 * previous count from previousOf, so each record's first difference is formed as libmseed forms
 * it.
 */
#include "libmseed_steim2.h"

#include <libmseed.h>

#include <algorithm>
#include <cstring>

namespace zarn::steim::testing {
namespace {

// The fixed section of a data record header: the number of samples and the offset of the
// data, big-endian uint16.
constexpr std::size_t kSampleCountOffset = 30;
constexpr std::size_t kDataOffsetOffset = 44;
constexpr flag kBigEndian = 1;
// The first frame's words 1 and 2: its first and last count, big-endian int32.
constexpr std::size_t kFirstCountOffset = 4;
// These two offsets count from the start of the first frame, behind its control word; the two
// header offsets count from the start of the record.
constexpr std::size_t kLastCountOffset = 8;

std::size_t loadBigEndian16(const std::uint8_t* at) {
  return static_cast<std::size_t>(at[0] << 8 | at[1]);
}

std::uint32_t loadBigEndian32(const std::uint8_t* at) {
  // Each byte is widened to unsigned before the shift; as a promoted int, a first byte of 128 or
  // more would be shifted into the sign bit.
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
         at[3];
}

// libmseed's messages (the refusal of a difference too wide among them) are not the test's.
void discardMessage(char*) {}

// The handler msr_pack calls for each finished record. The buffer is libmseed's and is used again
// for the next record, so the bytes must be copied here.
void collectRecord(char* record, int length, void* recordsData) {
  auto& records = *static_cast<std::vector<LibmseedRecord>*>(recordsData);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(record);
  LibmseedRecord collected;
  collected.bytes.assign(bytes, bytes + length);
  collected.dataOffset = loadBigEndian16(bytes + kDataOffsetOffset);
  collected.samples = loadBigEndian16(bytes + kSampleCountOffset);
  records.push_back(std::move(collected));
}

std::string recordText(std::size_t record) {
  return "record " + std::to_string(record) + ": ";
}

// libmseed starts a packing with a first difference of 0, then carries the last count on.
std::int32_t previousOf(std::span<const std::int32_t> counts, std::size_t taken) {
  return taken == 0 ? counts[0] : counts[taken - 1];
}

// Binds the kernel in a plain function, since a Steim2Encoder has no parameter for it.
Steim2Packing packBaseline(std::span<const std::int32_t> counts, std::int32_t previous,
                           std::span<std::uint8_t> frames) {
  return packSteim2With(Steim2Kernel::baseline, counts, previous, frames);
}

Steim2Packing packAvx2(std::span<const std::int32_t> counts, std::int32_t previous,
                       std::span<std::uint8_t> frames) {
  return packSteim2With(Steim2Kernel::avx2, counts, previous, frames);
}

}  // namespace

const std::vector<NamedEncoder>& encodersUnderTest() {
  static const std::vector<NamedEncoder> encoders{{"scalar", packSteim2Scalar},
                                                  {"fast", packSteim2},
                                                  {"fast_baseline", packBaseline},
                                                  {"fast_avx2", packAvx2}};
  return encoders;
}

std::optional<std::vector<LibmseedRecord>> libmseedRecords(std::span<const std::int32_t> counts,
                                                           int recordLength) {
  ms_loginit(discardMessage, nullptr, discardMessage, nullptr);
  MSRecord* record = msr_init(nullptr);
  std::strcpy(record->network, "XX");
  std::strcpy(record->station, "STEIM");
  std::strcpy(record->channel, "HHZ");
  record->dataquality = 'D';
  // The second argument is the day of the year, not a month.
  record->starttime = ms_time2hptime(2026, 1, 0, 0, 0, 0);
  record->samprate = 100.0;
  record->sampletype = 'i';
  record->encoding = DE_STEIM2;
  record->byteorder = kBigEndian;
  record->reclen = recordLength;
  // libmseed only reads the samples; they stay the caller's.
  record->datasamples = const_cast<std::int32_t*>(counts.data());
  record->numsamples = static_cast<int64_t>(counts.size());
  record->samplecnt = record->numsamples;
  std::vector<LibmseedRecord> records;
  int64_t packed = 0;
  // The 1 asks for a flush: without it the counts that do not fill a last record would stay
  // unpacked, and `packed` would fall short of the input.
  const int result = msr_pack(record, collectRecord, &records, &packed, 1, 0);
  // msr_free also frees the samples a record points to. These belong to the caller, so the pointer
  // has to be cleared first.
  record->datasamples = nullptr;
  record->numsamples = 0;
  msr_free(&record);
  // Records collected before a refusal are dropped too, so a caller gets all the counts packed or
  // nothing.
  if (result < 0 || packed != static_cast<int64_t>(counts.size())) {
    return std::nullopt;
  }
  return records;
}

std::size_t libmseedFrameRoom(int recordLength) {
  const std::int32_t one[] = {0};
  const auto records = libmseedRecords(one, recordLength);
  // One packed count means at least one record, so front() is valid. With 64-byte frames, a
  // 512-byte record whose data begins at 64 has room for (512 - 64) / 64 = 7.
  return records
             ? (static_cast<std::size_t>(recordLength) - records->front().dataOffset) / kFrameBytes
             : 0;
}

std::optional<std::vector<std::int32_t>> libmseedDecoded(std::span<const std::uint8_t> record) {
  ms_loginit(discardMessage, nullptr, discardMessage, nullptr);
  std::vector<std::uint8_t> copy(record.begin(), record.end());
  MSRecord* unpacked = nullptr;
  const int result = msr_unpack(reinterpret_cast<char*>(copy.data()), static_cast<int>(copy.size()),
                                &unpacked, 1, 0);
  std::optional<std::vector<std::int32_t>> samples;
  // The result is tested first because `unpacked` may still be null after a failure. The last
  // condition demands as many decoded samples as the header announces.
  if (result == MS_NOERROR && unpacked->sampletype == 'i' &&
      unpacked->numsamples == unpacked->samplecnt) {
    const auto* data = static_cast<const std::int32_t*>(unpacked->datasamples);
    // Copied out before msr_free releases the decoded samples.
    samples.emplace(data, data + unpacked->numsamples);
  }
  msr_free(&unpacked);
  return samples;
}

std::string differenceFromLibmseed(std::span<const std::int32_t> counts,
                                   const std::vector<LibmseedRecord>& records,
                                   Steim2Encoder encode) {
  std::size_t taken = 0;
  for (std::size_t r = 0; r < records.size(); ++r) {
    const LibmseedRecord& theirs = records[r];
    // Must come before previousOf and subspan, which need at least one count left.
    if (taken >= counts.size()) {
      return recordText(r) + "libmseed made more records than the counts fill";
    }
    const std::int32_t previous = previousOf(counts, taken);
    // Starting from libmseed's whole record keeps its header, so ours can be decoded by libmseed
    // and any differing byte lies in the frames.
    std::vector<std::uint8_t> ours = theirs.bytes;
    const std::span<std::uint8_t> frames{ours.data() + theirs.dataOffset,
                                         ours.size() - theirs.dataOffset};
    const Steim2Packing packing = encode(counts.subspan(taken), previous, frames);
    if (packing.status != Steim2Status::packed) {
      return recordText(r) + "ours refused counts libmseed packed";
    }
    if (packing.samples != theirs.samples) {
      return recordText(r) + "ours took " + std::to_string(packing.samples) + " counts, libmseed " +
             std::to_string(theirs.samples);
    }
    const auto mismatch = std::mismatch(ours.begin(), ours.end(), theirs.bytes.begin());
    if (mismatch.first != ours.end()) {
      return recordText(r) + "byte " + std::to_string(mismatch.first - ours.begin()) +
             " differs from libmseed's";
    }
    const auto slice = counts.subspan(taken, packing.samples);
    const auto decoded = libmseedDecoded(ours);
    // The four-iterator form of std::equal also fails when the lengths differ.
    if (!decoded || !std::equal(decoded->begin(), decoded->end(), slice.begin(), slice.end())) {
      return recordText(r) + "libmseed does not decode ours into the counts";
    }
    const std::uint8_t* first = frames.data();
    // Compared as unsigned bit patterns, so a negative count matches its stored form: -777 is
    // 0xFFFFFCF7.
    if (loadBigEndian32(first + kFirstCountOffset) != static_cast<std::uint32_t>(slice.front()) ||
        loadBigEndian32(first + kLastCountOffset) != static_cast<std::uint32_t>(slice.back())) {
      return recordText(r) + "the first frame does not hold the first and last count";
    }
    taken += packing.samples;
  }
  // Catches records that end too early, which the loop alone would pass.
  if (taken != counts.size()) {
    return "the records hold " + std::to_string(taken) + " of " + std::to_string(counts.size()) +
           " counts";
  }
  return {};
}

std::optional<std::size_t> refusedCount(std::span<const std::int32_t> counts, std::size_t frames,
                                        Steim2Encoder encode) {
  std::vector<std::uint8_t> room(frames * kFrameBytes);
  std::size_t taken = 0;
  while (taken < counts.size()) {
    const Steim2Packing packing = encode(counts.subspan(taken), previousOf(counts, taken), room);
    // A packing that takes no counts also ends the walk; otherwise `taken` would stand still and
    // the loop would not end.
    if (packing.status != Steim2Status::packed || packing.samples == 0) {
      // The encoder counts from the start of its own record: with 400 counts taken before and 20
      // in this one, the refused index is 420.
      return taken + packing.samples;
    }
    taken += packing.samples;
  }
  return std::nullopt;
}

}  // namespace zarn::steim::testing
