/*
 * Turns arbitrary bytes into a BatchScript and a BatchScript back into bytes. The reads in
 * parseBatchScript and parseFile share one cursor, so the order of the statements is itself the
 * format. encodeBatchScript walks the same fields in the same order through a Writer, so a field
 * that is added, moved or resized has to change on both sides, or seeds decode into different
 * scripts.
 */
#include "batch_script.h"

#include <algorithm>

namespace zarn::fuzzing {
namespace {

constexpr std::size_t kMaxReply = 512;

struct Reader {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;

  std::uint8_t u8() { return at < data.size() ? data[at++] : 0; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | u8() << 8); }
  // The bytes are gathered unsigned, lowest first, because shifting into the top bit of a signed
  // value would be unsafe arithmetic; FF FF FF FF becomes -1.
  std::int32_t i32() {
    std::uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      value |= std::uint32_t{u8()} << shift;
    }
    return static_cast<std::int32_t>(value);
  }
  // Only the clipped length is consumed. With a limit of 600 and a stored length of 700, the last
  // 100 bytes stay in the input and are read as the fields that follow.
  std::vector<std::uint8_t> text(std::size_t limit) {
    const std::size_t length = std::min<std::size_t>(u16(), limit);
    const std::size_t available = std::min(length, data.size() - std::min(at, data.size()));
    std::vector<std::uint8_t> bytes(data.begin() + at, data.begin() + at + available);
    at += available;
    return bytes;
  }
};

struct Writer {
  std::vector<std::uint8_t> out;

  void u8(std::uint8_t value) { out.push_back(value); }
  void u16(std::uint16_t value) {
    u8(static_cast<std::uint8_t>(value));
    u8(static_cast<std::uint8_t>(value >> 8));
  }
  void i32(std::int32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
      u8(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> shift));
    }
  }
  // The count is 16 bits and nothing is clipped here, so a text survives the round trip only up to
  // the limit its reader applies.
  void text(const std::vector<std::uint8_t>& bytes) {
    u16(static_cast<std::uint16_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
};

bool bit(std::uint8_t flags, int number) {
  return (flags >> number & 1) != 0;
}

// A zero first byte means a null name, so a file read after the input has run out has one.
ScriptedFile parseFile(Reader& in) {
  ScriptedFile file;
  file.nullName = in.u8() == 0;
  file.name = in.text(kMaxScriptText);
  file.content = in.u8();
  // One byte carries three faults: 0x35 gives failAtOperation 5 with failAllocation and missing
  // both set. Bits 6 and 7 are ignored.
  const std::uint8_t faults = in.u8();
  file.failAtOperation = faults & 0x0F;
  file.failAllocation = bit(faults, 4);
  file.missing = bit(faults, 5);
  file.beginDatasetResult = static_cast<std::int8_t>(in.u8());
  file.callbackResult = static_cast<std::int8_t>(in.u8());
  file.writeBlockFailures = in.u8();
  file.shrinkAtOperation = in.u8() & 0x0F;
  file.shrinkBeyondHeader = in.u16();
  return file;
}

}  // namespace

BatchScript parseBatchScript(std::span<const std::uint8_t> data) {
  Reader in{data};
  BatchScript script;
  const std::uint8_t flags = in.u8();
  script.withCallback = bit(flags, 0);
  script.withResultOut = bit(flags, 1);
  script.nullDirectory = bit(flags, 2);
  script.nullFileNames = bit(flags, 3);
  script.shutdownFirst = bit(flags, 4);
  script.hostWritesReply = bit(flags, 5);
  script.refusedInitFirst = bit(flags, 6);
  script.runTwice = bit(flags, 7);
  script.procedureCount = static_cast<std::int8_t>(in.u8());
  script.directory = in.text(kMaxScriptText);
  script.fileCount = static_cast<std::int8_t>(in.u8());
  // The count is signed and kept as read: a byte of 0xFF is -1, which reads no files but still
  // reaches the request.
  for (int i = 0; i < script.fileCount; ++i) {
    script.files.push_back(parseFile(in));
  }
  script.reply = in.text(kMaxReply);
  script.batchResult = in.i32();
  return script;
}

std::vector<std::uint8_t> encodeBatchScript(const BatchScript& script) {
  Writer out;
  // The position in this array is the bit number parseBatchScript tests; withCallback and runTwice
  // alone pack to 0x81.
  const bool flags[] = {script.withCallback,     script.withResultOut, script.nullDirectory,
                        script.nullFileNames,    script.shutdownFirst, script.hostWritesReply,
                        script.refusedInitFirst, script.runTwice};
  std::uint8_t packed = 0;
  for (int number = 0; number < 8; ++number) {
    packed |= static_cast<std::uint8_t>(flags[number] ? 1 << number : 0);
  }
  out.u8(packed);
  out.u8(static_cast<std::uint8_t>(script.procedureCount));
  out.text(script.directory);
  out.u8(static_cast<std::uint8_t>(script.fileCount));
  // The script must hold at least fileCount files, since the index is not checked.
  for (int i = 0; i < script.fileCount; ++i) {
    const ScriptedFile& file = script.files[static_cast<std::size_t>(i)];
    out.u8(file.nullName ? 0 : 1);
    out.text(file.name);
    out.u8(file.content);
    // failAtOperation has to stay within 0..15; 16 would set the failAllocation bit.
    out.u8(static_cast<std::uint8_t>(file.failAtOperation | (file.failAllocation ? 0x10 : 0) |
                                     (file.missing ? 0x20 : 0)));
    out.u8(static_cast<std::uint8_t>(file.beginDatasetResult));
    out.u8(static_cast<std::uint8_t>(file.callbackResult));
    out.u8(file.writeBlockFailures);
    out.u8(file.shrinkAtOperation);
    out.u16(file.shrinkBeyondHeader);
  }
  out.text(script.reply);
  out.i32(script.batchResult);
  return out.out;
}

}  // namespace zarn::fuzzing
