/*
 * Pins the byte stores and reads to exact bytes at exact offsets. The store tests begin with a
 * buffer of 0xAA, apply one store and compare the whole buffer with the image it should now hold,
 * so a missing byte and a stray one both fail. The read tests then take values from fixed bytes
 * and from bytes the stores have just written. The constant-offset templates are checked last,
 * against the runtime functions, and so rest on the literal bytes of the earlier tests. Buffers
 * are local to a test or to one case, so no result depends on the order of the tests.
 */
#include "bytes/codec.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "header_image.h"

namespace zarn {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A buffer whose every byte is 0xAA, so that any byte a store touches shows.
std::vector<std::uint8_t> filledBuffer(std::size_t size = 2048) {
  // The default of 2048 is what the boundary cases count on: offset 2046 is the last place for an
  // int16, and 2047 is already one too far. Changing it means changing those offsets.
  return std::vector<std::uint8_t>(size, 0xAA);
}

// The offset is kept apart from the store because the loop needs it twice, once for the call and
// once to place the expected bytes. The length of expected states the field's width.
struct StoreCase {
  const char* what;
  std::int32_t offset;
  std::function<void(ByteSpan, std::int32_t)> store;
  Bytes expected;
};

// Each store writes exactly its bytes at the offset and nothing else.
TEST(CodecStore, WritesExactlyTheFieldBytesLittleEndian) {
  // Bit patterns are the only exact way to name these values. NaN never compares equal to itself,
  // so the bytes have to be compared, not the numbers.
  const float quietNaNWithPayload = std::bit_cast<float>(0x7FC12345u);
  // The quiet bit, 0x00400000, is clear here. A store that passed the value through a conversion
  // to double and back would typically set it, and the third byte would come out as 0xC0 in place
  // of 0x80.
  const float signallingNaN = std::bit_cast<float>(0x7F800001u);
  const double negativeNaN = std::bit_cast<double>(0xFFF8000000000ABCull);
  // Odd offsets such as 1, 3 and 5 put fields off their natural alignment, which the stores must
  // accept. As a worked value, 100.0f is 1.5625 times 2 to the 6th, so its bits are 0x42C80000 and
  // its bytes 00 00 C8 42.
  const std::vector<StoreCase> cases = {
      {"int16 -1", 0, [](ByteSpan b, std::int32_t o) { putInt16(b, o, -1); }, {0xFF, 0xFF}},
      {"int16 32", 10, [](ByteSpan b, std::int32_t o) { putInt16(b, o, 32); }, {0x20, 0x00}},
      {"int16 min", 7, [](ByteSpan b, std::int32_t o) { putInt16(b, o, -32768); }, {0x00, 0x80}},
      {"int16 at the last two bytes",
       2046,
       [](ByteSpan b, std::int32_t o) { putInt16(b, o, 0x2424); },
       {0x24, 0x24}},
      {"int32 0x80010001",
       30,
       [](ByteSpan b, std::int32_t o) { putInt32(b, o, static_cast<std::int32_t>(0x80010001u)); },
       {0x01, 0x00, 0x01, 0x80}},
      {"int32 unaligned",
       1,
       [](ByteSpan b, std::int32_t o) { putInt32(b, o, 0x12345678); },
       {0x78, 0x56, 0x34, 0x12}},
      {"int64 5",
       40,
       [](ByteSpan b, std::int32_t o) { putInt64(b, o, 5); },
       {0x05, 0, 0, 0, 0, 0, 0, 0}},
      {"int64 -2",
       3,
       [](ByteSpan b, std::int32_t o) { putInt64(b, o, -2); },
       {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"float32 1.0",
       6,
       [](ByteSpan b, std::int32_t o) { putFloat32(b, o, 1.0f); },
       {0x00, 0x00, 0x80, 0x3F}},
      {"float32 100.0",
       6,
       [](ByteSpan b, std::int32_t o) { putFloat32(b, o, 100.0f); },
       {0x00, 0x00, 0xC8, 0x42}},
      {"float32 -0.0",
       9,
       [](ByteSpan b, std::int32_t o) { putFloat32(b, o, -0.0f); },
       {0x00, 0x00, 0x00, 0x80}},
      {"float32 NaN payload",
       9,
       [=](ByteSpan b, std::int32_t o) { putFloat32(b, o, quietNaNWithPayload); },
       {0x45, 0x23, 0xC1, 0x7F}},
      {"float32 signalling NaN",
       9,
       [=](ByteSpan b, std::int32_t o) { putFloat32(b, o, signallingNaN); },
       {0x01, 0x00, 0x80, 0x7F}},
      {"float64 1.0",
       16,
       [](ByteSpan b, std::int32_t o) { putFloat64(b, o, 1.0); },
       {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"float64 unaligned at 956",
       956,
       [](ByteSpan b, std::int32_t o) { putFloat64(b, o, -0.0); },
       {0, 0, 0, 0, 0, 0, 0, 0x80}},
      {"float64 negative NaN payload",
       5,
       [=](ByteSpan b, std::int32_t o) { putFloat64(b, o, negativeNaN); },
       {0xBC, 0x0A, 0, 0, 0, 0, 0xF8, 0xFF}},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto buffer = filledBuffer();
    c.store(buffer, c.offset);
    auto expected = filledBuffer();
    // This copy has no bounds check of its own, so every row must keep its offset plus its byte
    // count within 2048.
    std::copy(c.expected.begin(), c.expected.end(), expected.begin() + c.offset);
    EXPECT_EQ(test::describeDifferences(expected, buffer), "");
  }
}

// The length is signed, as in putText, so that the table can hold a negative one.
struct TextCase {
  const char* what;
  std::int32_t length;
  std::string source;
  std::string expected;  // the bytes written from offset 4; empty when nothing changes
};

TEST(CodecStore, PutTextFitsTheSourceToTheFieldLength) {
  // "UNKNOWN" has 7 characters, so a 16-byte field gets 9 blanks after it. The strings with zero
  // bytes give their length explicitly, since a plain literal would end at the first zero and
  // leave just "X1".
  const std::vector<TextCase> cases = {
      {"shorter source is blank padded", 16, "UNKNOWN", "UNKNOWN         "},
      {"longer source is cut", 4, "UNKNOWN", "UNKN"},
      {"exact length", 7, "UNKNOWN", "UNKNOWN"},
      {"zero length writes nothing", 0, "UNKNOWN", ""},
      {"negative length writes nothing", -3, "UNKNOWN", ""},
      {"source blanks are kept", 16, "2345        ", "2345            "},
      {"zero bytes inside are copied", 8, std::string("X1\0\0Y", 5), std::string("X1\0\0Y   ", 8)},
      {"empty source gives blanks", 3, "", "   "},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    // With the field at offset 4, the longest case ends at byte 20, which leaves guard bytes on
    // both sides.
    auto buffer = filledBuffer(32);
    putText(buffer, 4, c.length, c.source);
    auto expected = filledBuffer(32);
    std::copy(c.expected.begin(), c.expected.end(), expected.begin() + 4);
    EXPECT_EQ(test::describeDifferences(expected, buffer), "");
  }
}

// An empty view may carry no storage at all; filling from it must still be well defined.
TEST(CodecStore, PutTextFromAViewWithoutStorage) {
  auto buffer = filledBuffer(8);
  // A default view has a null data pointer, unlike the empty std::string in the table above. The
  // four blanks must still appear, at bytes 2 to 5.
  putText(buffer, 2, 4, std::string_view{});
  EXPECT_EQ(buffer, (Bytes{0xAA, 0xAA, 0x20, 0x20, 0x20, 0x20, 0xAA, 0xAA}));
}

TEST(CodecStore, PutBytesCopiesExactlyTheGivenLength) {
  // Five bytes for a length of 4, so the final 0x7E must stay out. The 0x00 and 0x20 show that
  // neither a zero nor a blank ends the copy.
  const Bytes source = {0x00, 0x20, 0xFF, 0x41, 0x7E};
  auto buffer = filledBuffer(16);
  putBytes(buffer, 9, 4, source);
  auto expected = filledBuffer(16);
  std::copy(source.begin(), source.begin() + 4, expected.begin() + 9);
  EXPECT_EQ(test::describeDifferences(expected, buffer), "");

  // Nothing is written for a non-positive length or a source shorter than the length.
  for (const std::int32_t length : {0, -1, 6}) {
    SCOPED_TRACE(length);
    auto untouched = filledBuffer(16);
    // Even length 6 would end at byte 8 of 16, well inside the buffer. The refusal therefore has
    // to come from the source, which has only 5 bytes.
    putBytes(untouched, 2, length, source);
    EXPECT_EQ(untouched, filledBuffer(16));
  }
}

// A store that would reach outside the buffer leaves every byte of it as it was.
TEST(CodecStore, StoresOutsideTheBufferWriteNothing) {
  // The extreme offsets catch a bounds check that adds in 32 bits: 2147483647 + 8 can wrap to a
  // negative number, which then looks smaller than the buffer size.
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    const char* what;
    std::function<void(ByteSpan)> store;
  };
  // Several stores would fit in part: the text at 2040 has room for 8 of its 16 bytes, and the one
  // at -2 would reach bytes 0 and 1. A partial write is as wrong here as one outside, so no byte
  // may change.
  const std::vector<Case> cases = {
      {"int16 one byte past", [](ByteSpan b) { putInt16(b, 2047, 1); }},
      {"int16 negative offset", [](ByteSpan b) { putInt16(b, -1, 1); }},
      {"int32 straddling the end", [](ByteSpan b) { putInt32(b, 2045, 1); }},
      {"int32 at the end", [](ByteSpan b) { putInt32(b, 2048, 1); }},
      {"int64 straddling the end", [](ByteSpan b) { putInt64(b, 2041, 1); }},
      {"int64 largest offset", [=](ByteSpan b) { putInt64(b, kMax, 1); }},
      {"float32 smallest offset", [=](ByteSpan b) { putFloat32(b, kMin, 1.0f); }},
      {"float64 straddling the end", [](ByteSpan b) { putFloat64(b, 2043, 1.0); }},
      {"text straddling the end", [](ByteSpan b) { putText(b, 2040, 16, "UNKNOWN"); }},
      {"text with largest length", [=](ByteSpan b) { putText(b, 0, kMax, "A"); }},
      {"text with largest offset", [=](ByteSpan b) { putText(b, kMax, 4, "A"); }},
      {"text negative offset", [](ByteSpan b) { putText(b, -2, 4, "ABCD"); }},
      {"bytes straddling the end", [](ByteSpan b) { putBytes(b, 2046, 4, Bytes(4, 0)); }},
      {"bytes largest offset", [=](ByteSpan b) { putBytes(b, kMax, 1, Bytes(1, 0)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto buffer = filledBuffer();
    c.store(buffer);
    EXPECT_EQ(test::describeDifferences(filledBuffer(), buffer), "");
  }
  // An empty buffer takes no store at all.
  putInt32(ByteSpan{}, 0, 1);
}

TEST(CodecRead, ReadsSignedLittleEndianValues) {
  // Worked by hand: offset 2 gives 01 00 01 80, which is 0x80010001 or -2147418111, and offset 4
  // gives 01 80, which is 0x8001 or -32767.
  const Bytes bytes = {0xFF, 0xFF, 0x01, 0x00, 0x01, 0x80, 0x34, 0x12};
  EXPECT_EQ(getInt16(bytes, 0), -1);
  EXPECT_EQ(getInt16(bytes, 6), 0x1234);
  EXPECT_EQ(getInt16(bytes, 4), -32767);
  EXPECT_EQ(getInt32(bytes, 2), -2147418111);
  EXPECT_EQ(getInt32(bytes, 1), static_cast<std::int32_t>(0x010001FFu));
  // Reads that would reach outside the buffer give 0.
  EXPECT_EQ(getInt16(bytes, 7), 0);
  // The bytes inside the buffer at these edges are not zero, so a partial read would show. A
  // stored 0 gives the same result, so a caller cannot tell the two apart.
  EXPECT_EQ(getInt32(bytes, -1), 0);
  EXPECT_EQ(getInt32(bytes, std::numeric_limits<std::int32_t>::max()), 0);
}

TEST(CodecRead, ReadsBackWhatWasStored) {
  auto buffer = filledBuffer(64);
  // The element type is spelled out so that the list holds int16 values; plain literals would make
  // it a list of int.
  for (const std::int16_t value : {std::int16_t{0}, std::int16_t{-32768}, std::int16_t{32767}}) {
    putInt16(buffer, 33, value);
    EXPECT_EQ(getInt16(buffer, 33), value);
  }
  for (const std::int32_t value : {0, -1, std::numeric_limits<std::int32_t>::min(), 0x7FFFFFFF}) {
    putInt32(buffer, 57, value);
    EXPECT_EQ(getInt32(buffer, 57), value);
  }
}

// The constant-offset forms write exactly what the runtime forms write, up to a field that
// ends on the record's last byte.
TEST(CodecConstantOffset, StoresTheSameBytesAsTheRuntimeForms) {
  using Record = std::array<std::uint8_t, 16>;
  // The constant form takes a span of fixed extent because its bounds are checked at compile time,
  // while the runtime form takes the same bytes with their length known only at run time.
  struct Case {
    const char* what;
    std::function<void(std::span<std::uint8_t, 16>)> constant;
    std::function<void(ByteSpan)> runtime;
  };
  const std::uint8_t raw[4] = {1, 2, 3, 4};
  // Most rows end exactly on byte 16, such as 14 + 2 and 10 + 6. The floats at 1 and 3 are
  // unaligned instead.
  const std::vector<Case> cases = {
      {"int16", [](auto r) { putInt16<14>(r, -2); }, [](ByteSpan b) { putInt16(b, 14, -2); }},
      {"int32", [](auto r) { putInt32<12>(r, -5); }, [](ByteSpan b) { putInt32(b, 12, -5); }},
      {"int64", [](auto r) { putInt64<8>(r, -7); }, [](ByteSpan b) { putInt64(b, 8, -7); }},
      {"float32", [](auto r) { putFloat32<1>(r, -0.5f); },
       [](ByteSpan b) { putFloat32(b, 1, -0.5f); }},
      {"float64", [](auto r) { putFloat64<3>(r, 1e300); },
       [](ByteSpan b) { putFloat64(b, 3, 1e300); }},
      {"text cut", [](auto r) { putText<10, 6>(r, "UNKNOWN"); },
       [](ByteSpan b) { putText(b, 10, 6, "UNKNOWN"); }},
      {"text padded", [](auto r) { putText<0, 8>(r, "AB"); },
       [](ByteSpan b) { putText(b, 0, 8, "AB"); }},
      {"bytes", [&](auto r) { putBytes<12, 4>(r, std::span<const std::uint8_t, 4>{raw}); },
       [&](ByteSpan b) { putBytes(b, 12, 4, raw); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record untouched;
    untouched.fill(0xAA);
    Record constant = untouched;
    Record runtime = untouched;
    c.constant(constant);
    c.runtime(runtime);
    EXPECT_EQ(constant, runtime);
    // Two stores that both wrote nothing would also be equal, so each row must also change the
    // record.
    EXPECT_NE(constant, untouched);
  }
}

}  // namespace
}  // namespace zarn
