/*
 * Checks how a recorded SD header becomes the header the host receives, and the arithmetic that
 * conversion relies on. The header tests set fields in a fixture, have it write the raw SD bytes,
 * run the conversion and compare the result as bytes, so a negative zero, a NaN payload or a
 * wrongly extended sign shows up where a numeric comparison would miss it. Population comes first
 * and completion then adds the record count to the same header. The later tests call the
 * coordinate, ratio and gain functions directly with tables of values, including ones that are not
 * finite or do not fit 32 bits. Each test builds its own headers, so none depends on another
 * having run.
 */
#include "import/header_population.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "header_image.h"
#include "sd_fixture.h"

namespace zarn {
namespace {

using namespace std::string_literals;

using test::describeDifferences;
using test::recordStart;
using test::setFloat32;
using test::setFloat64;
using test::setLittleEndian;
using test::setText;

// NaN compares unequal even to itself, so expectations built on it compare bits or use isnan, not
// plain equality.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Goes through the fixture's serialised bytes, so the tests read the same raw layout a file would
// supply. Later edits to the fields have no effect on the returned header; a test must change them
// before calling this.
ZARN02_HEAD sdHeaderOf(const fixture::SdFields& fields) {
  ZARN02_HEAD sd;
  sd.bytes = fixture::makeHeader(fields);
  return sd;
}

// Every field carries a value of its own, several of them one of the documented quirks.
fixture::SdFields fullyPopulatedFields() {
  // These values and the expected image below form a pair: a change here needs the matching change
  // there.
  fixture::SdFields f;
  f.sampleRate = 250.0f;
  f.startTime = 1700000000;
  f.instrumentNumber = 2345;
  // The third name starts with a zero byte, which makes population keep the default name. The
  // explicit length of 3 matters, because a string built from the bare literal would stop at that
  // zero and be empty.
  f.names = {"UD", "NS", std::string("\0EW", 3), "X1", "ABCDEF"};
  f.channel4Float6 = 0.5f;
  f.channel5Float6 = -7.25f;
  f.float38 = {1.5f, -2.0f, 0.0f, 0.001f, 65504.0f};
  // The gains cover different paths of the encoding: unity, a plain ratio, a negative value
  // standing for a reciprocal, a fraction that needs several convergents, and a value too small
  // for its denominator to fit 15 bits.
  f.gain = {1.0f, 10.0f, -10.0f, 3.3f, 0.0000025f};
  f.latitude = -33.75f;
  f.longitude = 139.25f;
  f.elevation = 12345.0f;
  f.comment = "ABC";
  f.fillerSeed = 7;
  return f;
}

// The header the host must receive for fullyPopulatedFields() and 7 records, written out
// field by field from the published layout.
test::HeaderImage fullyPopulatedImage() {
  // Starts from the default image, so bytes not set below are still compared, against their
  // defaults.
  test::HeaderImage image = test::defaultHeaderImage();
  setText(image, 0, 8, "<ATEXHG>");
  setLittleEndian(image, 8, 5, 2);
  setFloat64(image, 16, 250.0);
  setLittleEndian(image, 24, 1700000000, 4);
  setLittleEndian(image, 28, 0, 4);
  setLittleEndian(image, 40, 7, 8);
  setLittleEndian(image, 58, 32, 2);
  setLittleEndian(image, 60, 0, 2);
  // The instrument number goes across as decimal text in a 16-character field, not as a binary
  // integer.
  setText(image, 62, 16, "2345");
  setLittleEndian(image, 952, 0, 4);
  // Coordinates are stored as degrees times 100 plus minutes, with the sign over the whole: -33.75
  // is 33 degrees 45 minutes south, so -(3300 + 45) = -3345, and 139.25 gives 13900 + 15 = 13915.
  setFloat64(image, 956, -3345.0);
  setFloat64(image, 964, 13915.0);
  // The SD elevation of 12345 is divided by 100 in single precision, so the expected value is a
  // float literal.
  setFloat32(image, 972, 123.45f);
  setLittleEndian(image, 976, 1, 4);
  setFloat32(image, 980, 1.0f);
  setText(image, 1982, 64, "ABC");

  const int kinds[5] = {2, 2, 2, 1, 1};
  const int components[5] = {1, 2, 3, 1, 2};
  // The numerator sits in the low half and the denominator in the high half, with bit 31 set. 3.3
  // is 33/10, giving 0x0021 and 0x800A. 0.0000025 is 1/400000; halving both parts four times
  // brings the denominator to 25000 (0x61A8) and the numerator to 0, hence 0xE1A80000.
  const std::uint32_t gains[5] = {0x80010001u, 0x8001000Au, 0x800A0001u, 0x800A0021u, 0xE1A80000u};
  const float float38[5] = {1.5f, -2.0f, 0.0f, 0.001f, 65504.0f};
  // Names are six raw bytes, and zero bytes after a short name are copied too, so these literals
  // carry explicit lengths. The third entry is the default, since that SD name begins with a zero
  // byte.
  const std::string names[5] = {std::string("UD\0\0\0\0", 6), std::string("NS\0\0\0\0", 6),
                                "UNKNOWN", std::string("X1\0\0\0\0", 6), "ABCDEF"};
  for (int i = 0; i < 5; ++i) {
    // recordStart counts channels from 1, while the arrays here count from 0.
    const int start = recordStart(i + 1);
    setLittleEndian(image, start + 0, 0xFFFF, 2);
    setLittleEndian(image, start + 2, kinds[i], 2);
    setLittleEndian(image, start + 4, components[i], 2);
    setText(image, start + 14, 16, names[i]);
    setLittleEndian(image, start + 30, gains[i], 4);
    setFloat32(image, start + 38, float38[i]);
  }
  // The SD header supplies this value for channels 4 and 5 alone; the other three keep the default
  // already in the image.
  setFloat32(image, recordStart(4) + 6, 0.5f);
  setFloat32(image, recordStart(5) + 6, -7.25f);
  return image;
}

// Compares the complete header, not selected fields. The 7 passed as the record count is the value
// expected at offset 40 of the image.
TEST(PopulateHeader, FullyPopulatedHeaderMatchesByteForByte) {
  ZARN02_HEAD sd = sdHeaderOf(fullyPopulatedFields());
  // Left over from an earlier file: nothing of it may survive.
  TimeSeriesHeader header;
  header.fill(0xC3);
  buildTimeSeriesHeader(sd, 7, header);
  EXPECT_EQ(describeDifferences(fullyPopulatedImage(), header), "");
}

// The input is compared with a copy taken beforehand, so a conversion that patched the SD bytes in
// place would be caught.
TEST(PopulateHeader, LeavesTheSdHeaderUntouched) {
  const ZARN02_HEAD sd = sdHeaderOf(fullyPopulatedFields());
  const ZARN02_HEAD copy = sd;
  TimeSeriesHeader header{};
  populateHeader(sd, header);
  EXPECT_EQ(sd.bytes, copy.bytes);
}

// One row of the field table: a change to otherwise default SD fields and the bytes expected at
// one place of the resulting header. The last member is for byte patterns the fixture's fields
// cannot express.
struct FieldCase {
  const char* what;
  std::function<void(fixture::SdFields&)> change;
  int offset;         // in the header
  // Its length also sets how much of the header is compared, so a row that should check a whole
  // padded field must spell out the padding.
  std::string bytes;  // expected there, byte for byte
  // Applied to the SD header bytes after the fixture wrote them, when set.
  std::function<void(ZARN02_HEAD&)> raw = nullptr;
};

// The comment field starts at byte 648 of the SD header and is 376 bytes long, ending at byte
// 1024. Nothing is checked here, so first + count must not exceed 376 or the fill runs past the
// header.
void fillComment(ZARN02_HEAD& sd, int first, int count, std::uint8_t value) {
  std::fill_n(sd.bytes.begin() + 648 + first, count, value);
}

// Takes the size explicitly so that zero bytes inside the literal are kept; converting the literal
// alone would cut the string at the first zero.
std::string text(const char* chars, std::size_t size) {
  return std::string(chars, size);
}
// Text fields of the host's header are filled up with blanks, not zeros. A value longer than the
// width would be cut by the same resize.
std::string padded(std::string value, std::size_t width) {
  value.resize(width, ' ');
  return value;
}
// The little-endian bytes of a value, as a string to compare with header bytes.
std::string littleEndianBytes(std::uint64_t bits, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) {
    // Lowest byte first, whatever the byte order of the machine: 0x80010001 with width 4 gives 01
    // 00 01 80. The width may be at most 8, since a shift by 64 bits or more is undefined.
    out += static_cast<char>(bits >> (8 * i));
  }
  return out;
}
// Going through the bit pattern keeps the sign of zero and the payload of a NaN, which a
// comparison of float values would lose.
std::string float32Bytes(float value) {
  return littleEndianBytes(std::bit_cast<std::uint32_t>(value), 4);
}
std::string float64Bytes(double value) {
  return littleEndianBytes(std::bit_cast<std::uint64_t>(value), 8);
}
std::vector<std::uint8_t> asBytes(const std::string& chars) {
  return std::vector<std::uint8_t>(chars.begin(), chars.end());
}

// Each row starts from default fields and changes one thing, so a failing row points at a single
// rule. The rows cover fallback values, cut and padded text, sign extension, precision and gain
// quirks.
TEST(PopulateHeader, FieldRulesOverATableOfSdValues) {
  // The name lies 14 bytes into a channel record and is 16 characters wide.
  const int name1 = recordStart(1) + 14;
  const int name2 = recordStart(2) + 14;
  const std::vector<FieldCase> cases = {
      {"instrument number", [](auto& f) { f.instrumentNumber = 2345; }, 62, padded("2345", 16)},
      {"instrument number 1", [](auto& f) { f.instrumentNumber = 1; }, 62, padded("1", 16)},
      {"largest instrument number", [](auto& f) { f.instrumentNumber = 32767; }, 62,
       padded("32767", 16)},
      {"stored 0 shows as 100", [](auto& f) { f.instrumentNumber = 0; }, 62, padded("100", 16)},
      {"stored -5 shows as 100", [](auto& f) { f.instrumentNumber = -5; }, 62, padded("100", 16)},
      {"stored -32768 shows as 100", [](auto& f) { f.instrumentNumber = -32768; }, 62,
       padded("100", 16)},
      {"comment ended by a zero byte", [](auto& f) { f.comment = "ABC"; }, 1982, padded("ABC", 64)},
      {"empty comment gives blanks", [](auto& f) { f.comment = ""; }, 1982, padded("", 64)},
      {"comment of 100 characters is cut",
       [](auto& f) { f.comment = std::string(60, 'a') + std::string(40, 'b'); }, 1982,
       std::string(60, 'a') + std::string(4, 'b')},
      {"comment of 63 characters", [](auto& f) { f.comment = std::string(63, 'q'); }, 1982,
       std::string(63, 'q') + " "},
      {"comment without a zero byte gives only its first byte", [](auto&) {}, 1982, padded("Z", 64),
       [](ZARN02_HEAD& sd) { fillComment(sd, 0, 376, 'Z'); }},
      {"zero byte as the last of 376", [](auto&) {}, 1982, std::string(64, 'Y'),
       [](ZARN02_HEAD& sd) {
         // Fills the first 375 bytes and puts the zero in the very last one, index 375. The search
         // for the end of the comment must cover all 376 bytes, or this row would count as having
         // no end and give one character instead of 64.
         fillComment(sd, 0, 375, 'Y');
         fillComment(sd, 375, 1, 0);
       }},
      {"comment bytes copied as they are", [](auto& f) { f.comment = "\x01\xFF ~"; }, 1982,
       padded("\x01\xFF ~", 64)},
      {"name with trailing zero bytes", [](auto& f) { f.names[0] = "X1"; }, name1,
       padded(text("X1\0\0\0\0", 6), 16)},
      {"name of six characters", [](auto& f) { f.names[0] = "A B C "; }, name1,
       padded("A B C ", 16)},
      {"name with zero inside", [](auto& f) { f.names[1] = text("A\0B", 3); }, name2,
       padded(text("A\0B\0\0\0", 6), 16)},
      {"name with zero first byte keeps the default", [](auto& f) { f.names[1] = text("\0AB", 3); },
       name2, padded("UNKNOWN", 16)},
      {"channel count sign-extended", [](auto& f) { f.channelCount = -1; }, 8, "\xFF\xFF"},
      {"sample rate widened", [](auto& f) { f.sampleRate = 0.1f; }, 16,
       float64Bytes(static_cast<double>(0.1f))},
      {"elevation divided in single precision", [](auto& f) { f.elevation = 12345.0f; }, 972,
       float32Bytes(123.45f)},
      {"elevation of a negative zero", [](auto& f) { f.elevation = -0.0f; }, 972,
       float32Bytes(-0.0f)},
      {"latitude", [](auto& f) { f.latitude = 30.5f; }, 956, float64Bytes(3030.0)},
      {"negative longitude", [](auto& f) { f.longitude = -104.25f; }, 964, float64Bytes(-10415.0)},
      {"negative zero latitude gives +0.0", [](auto& f) { f.latitude = -0.0f; }, 956,
       std::string(8, '\0')},
      {"infinite latitude stays infinite", [](auto& f) { f.latitude = -kInfinity; }, 956,
       float64Bytes(-std::numeric_limits<double>::infinity())},
      {"NaN gain gives 1/1", [](auto& f) { f.gain[0] = kNaN; }, recordStart(1) + 30,
       "\x01\x00\x01\x80"s},
      {"gain 32767 gives denominator 0", [](auto& f) { f.gain[1] = 32767.0f; }, recordStart(2) + 30,
       "\xFF\x3F\x00\x80"s},
      {"negative gain is a reciprocal", [](auto& f) { f.gain[4] = -2.0f; }, recordStart(5) + 30,
       "\x01\x00\x02\x80"s},
      {"hostFloat38 copied unchanged", [](auto& f) { f.float38[2] = -0.0f; }, recordStart(3) + 38,
       float32Bytes(-0.0f)},
      {"channel 4 hostFloat6", [](auto& f) { f.channel4Float6 = 3.0f; }, recordStart(4) + 6,
       float32Bytes(3.0f)},
      {"channel 3 keeps hostFloat6 100.0", [](auto& f) { f.channel4Float6 = 3.0f; },
       recordStart(3) + 6, float32Bytes(100.0f)},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::SdFields fields;
    c.change(fields);
    ZARN02_HEAD sd = sdHeaderOf(fields);
    // The raw change has to follow serialisation, because building the header would otherwise
    // overwrite it.
    if (c.raw) {
      c.raw(sd);
    }
    TimeSeriesHeader header{};
    populateHeader(sd, header);
    // Restricts the comparison to the bytes the row names. Effects elsewhere in the header are
    // left to the test of the full image.
    EXPECT_EQ(
        describeDifferences(asBytes(c.bytes), std::span{header}.subspan(c.offset, c.bytes.size())),
        "");
  }
}

// The second pass runs over the recorded channels only; the first always covers five.
TEST(PopulateHeader, ChannelCountBoundsTheNameAndHostFloat6Pass) {
  // 3 stops before the channels with their own hostFloat6, 0 and -1 give no pass at all, and 127
  // must stop at five channels instead of running past the last record.
  for (const std::int8_t count :
       {std::int8_t{3}, std::int8_t{0}, std::int8_t{-1}, std::int8_t{127}}) {
    SCOPED_TRACE(int{count});
    fixture::SdFields fields;
    fields.channelCount = count;
    fields.names = {"C1", "C2", "C3", "C4", "C5"};
    // Each value equals its channel number, which lets the loop below derive the expected float
    // from the channel.
    fields.channel4Float6 = 4.0f;
    fields.channel5Float6 = 5.0f;
    const ZARN02_HEAD sd = sdHeaderOf(fields);
    TimeSeriesHeader header{};
    populateHeader(sd, header);
    // Clamps the count to 0 to 5, the channels the second pass should reach: 3 stays 3, -1 becomes
    // 0 and 127 becomes 5.
    const int named = count < 0 ? 0 : count > 5 ? 5 : count;
    for (int channel = 1; channel <= 5; ++channel) {
      const int start = recordStart(channel);
      // Set by the first pass, so it is expected for all five channels even when the count is 0 or
      // negative.
      EXPECT_EQ(header[start], 0xFF) << "channel " << channel << " active";
      const std::string name(header.begin() + start + 14, header.begin() + start + 30);
      // The s suffix keeps the four zero bytes in the literal; together with the two characters of
      // the name they make up the six bytes that are copied.
      EXPECT_EQ(name,
                channel <= named
                    ? padded(text(("C" + std::to_string(channel) + "\0\0\0\0"s).data(), 6), 16)
                    : padded("UNKNOWN", 16))
          << "channel " << channel;
      // Channels beyond the count keep the default 100.0: with a count of 3 both channels show it,
      // with 127 they show 4.0 and 5.0.
      if (channel >= 4) {
        const float expected = channel <= named ? static_cast<float>(channel) : 100.0f;
        EXPECT_EQ(std::string(header.begin() + start + 6, header.begin() + start + 10),
                  float32Bytes(expected))
            << "channel " << channel;
      }
    }
    // The count is stored sign-extended whatever it is.
    EXPECT_EQ(header[8], static_cast<std::uint8_t>(count));
    // The high byte of the 16-bit count shows the extension: -1 is stored as FF FF, 127 as 7F 00.
    EXPECT_EQ(header[9], count < 0 ? 0xFF : 0x00);
  }
}

// Floats that go across unchanged keep their exact bits, NaN payloads included; the sample
// rate is widened, so a NaN stays a NaN.
TEST(PopulateHeader, NonFiniteSdFloats) {
  // The top mantissa bit is clear and the payload is not zero, which makes this a signalling NaN.
  // Arithmetic on it or a conversion could set that bit, so finding the exact pattern in the
  // header shows that the bytes were merely copied.
  const float signallingNaN = std::bit_cast<float>(0x7FA00001u);
  const float negativeNaN = std::bit_cast<float>(0xFFC00123u);
  fixture::SdFields fields;
  fields.float38 = {signallingNaN, negativeNaN, kInfinity, -kInfinity, kNaN};
  fields.channel4Float6 = signallingNaN;
  fields.channel5Float6 = negativeNaN;
  // Every gain here is NaN or infinite, so all five channels must fall back to the same ratio of
  // 1/1.
  fields.gain = {kNaN, kInfinity, -kInfinity, signallingNaN, negativeNaN};
  fields.sampleRate = kNaN;
  fields.latitude = kNaN;
  fields.longitude = kInfinity;
  fields.elevation = kNaN;
  const ZARN02_HEAD sd = sdHeaderOf(fields);
  TimeSeriesHeader header{};
  populateHeader(sd, header);
  const auto at = [&](int offset, int width) {
    return std::string(header.begin() + offset, header.begin() + offset + width);
  };
  for (int channel = 1; channel <= 5; ++channel) {
    SCOPED_TRACE(channel);
    // Compared as bytes because the array holds NaNs, which would fail an equality test even when
    // copied correctly.
    EXPECT_EQ(at(recordStart(channel) + 38, 4), float32Bytes(fields.float38[channel - 1]));
    // 0x80010001 in little-endian order, that is 1/1 with bit 31 set.
    EXPECT_EQ(at(recordStart(channel) + 30, 4), "\x01\x00\x01\x80"s);
  }
  EXPECT_EQ(at(recordStart(4) + 6, 4), float32Bytes(signallingNaN));
  EXPECT_EQ(at(recordStart(5) + 6, 4), float32Bytes(negativeNaN));
  const auto float64At = [&](int offset) {
    std::uint64_t bits = 0;
    // Runs from the highest byte down, so the last one shifted in, at the lowest address, becomes
    // the least significant.
    for (int i = 7; i >= 0; --i)
      bits = bits << 8 | header[offset + i];
    return std::bit_cast<double>(bits);
  };
  // Only NaN-ness is checked here, since widening from float to double changes the bit pattern.
  EXPECT_TRUE(std::isnan(float64At(16)));
  EXPECT_TRUE(std::isnan(float64At(956)));
  EXPECT_EQ(float64At(964), std::numeric_limits<double>::infinity());
}

// Population writes the start time as the host takes it, never negative; completion then
// writes the sign-extended count and nothing else.
TEST(CompleteHeader, StartTimeIsNeverNegativeAndCountIsSignExtended) {
  // One SD start time paired with one unrelated record count; the two share a row just to save a
  // second table. 1700000000 is 0x6553F100, hence the bytes 00 F1 53 65.
  struct Case {
    std::int32_t sdStartTime;
    std::int32_t count;
    std::string startTimeBytes;
    std::string countBytes;
  };
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::vector<Case> cases = {
      {1700000000, 2, "\x00\xF1\x53\x65"s, "\x02\x00\x00\x00\x00\x00\x00\x00"s},
      {-1, 0, "\x00\x00\x00\x00"s, std::string(8, '\0')},
      {kMin, kMax, "\x00\x00\x00\x00"s, "\xFF\xFF\xFF\x7F\x00\x00\x00\x00"s},
      {kMax, -1, "\xFF\xFF\xFF\x7F"s, std::string(8, '\xFF')},
      {0, 1, std::string(4, '\0'), "\x01\x00\x00\x00\x00\x00\x00\x00"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sdStartTime);
    fixture::SdFields fields;
    fields.startTime = c.sdStartTime;
    const ZARN02_HEAD sd = sdHeaderOf(fields);
    TimeSeriesHeader header{};
    populateHeader(sd, header);
    EXPECT_EQ(std::string(header.begin() + 24, header.begin() + 28), c.startTimeBytes);
    // Snapshot between the two steps. After completion the new count is copied into it, so any
    // remaining difference is a byte that completion should not have touched.
    TimeSeriesHeader before = header;
    completeHeader(header, c.count);
    // The count takes 32 bits as input but fills 8 bytes, so -1 must give eight FF bytes and the
    // largest positive count four zero bytes at the top.
    EXPECT_EQ(std::string(header.begin() + 40, header.begin() + 48), c.countBytes);
    // Nothing else changes.
    std::copy(header.begin() + 40, header.begin() + 48, before.begin() + 40);
    EXPECT_EQ(describeDifferences(before, header), "");
  }
}

// Degrees and minutes for finite values; a non-finite coordinate stays non-finite, and
// coordinates of 2^31 degrees and more are truncated in float64 like all others.
TEST(DegreesToDegMin, TableOfCoordinates) {
  // Expected values are exact: -104.25 gives -(104 * 100 + 0.25 * 60) = -10415, and 2147483648.5
  // gives 214748364800 + 30, which a truncation through a 32-bit integer could not produce.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, double>> cases = {
      {30.5, 3030.0},
      {-104.25, -10415.0},
      {-33.75, -3345.0},
      {0.0, 0.0},
      {1.0, 100.0},
      {0.25, 15.0},
      {-0.5, -30.0},
      {179.999, 17900.0 + (179.999 - 179.0) * 60.0},
      {static_cast<double>(35.123456f), 3500.0 + (static_cast<double>(35.123456f) - 35.0) * 60.0},
      {2147483647.0, 214748364700.0},
      {2147483648.0, 214748364800.0},
      {2147483648.5, 214748364830.0},
      {-4294967296.25, -429496729615.0},
      {static_cast<double>(std::numeric_limits<float>::max()),
       100.0 * static_cast<double>(std::numeric_limits<float>::max())},
      {kInf, kInf},
      {-kInf, -kInf},
  };
  for (const auto& [degrees, expected] : cases) {
    // Bits are compared, so a result of -0.0 where 0.0 is expected fails, and no rounding
    // tolerance is granted.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(degreesToDegMin(degrees)),
              std::bit_cast<std::uint64_t>(expected))
        << degrees << " gave " << degreesToDegMin(degrees);
  }
  // The sign of zero is dropped on purpose: the result must have no bit set, whereas plain
  // equality would accept -0.0.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(degreesToDegMin(-0.0)), 0u) << "negative zero";
  EXPECT_TRUE(std::isnan(degreesToDegMin(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_TRUE(std::isnan(degreesToDegMin(-std::numeric_limits<double>::quiet_NaN())));
}

TEST(ApproximateRatio, ConvergentsWithinTheTolerance) {
  struct Case {
    double x;
    std::int32_t numerator;
    std::int32_t denominator;
  };
  const std::vector<Case> cases = {
      {1.0, 1, 1},
      {0.5, 1, 2},
      {10.0, 10, 1},
      {3.3, 33, 10},
      {1.5, 3, 2},
      {3.141592653589793, 355, 113},
      {0.0000025, 1, 400000},
      {static_cast<double>(0.0000025f), 1, 400000},
      {123.456, 15432, 125},
      {7.0 / 3.0, 7, 3},
      {2147483647.0, 2147483647, 1},
  };
  for (const Case& c : cases) {
    const Ratio ratio = approximateRatio(c.x);
    EXPECT_EQ(ratio.numerator, c.numerator) << c.x;
    EXPECT_EQ(ratio.denominator, c.denominator) << c.x;
  }
}

// Defined results where the expansion would leave 32 bits or x is not a positive number.
TEST(ApproximateRatio, HostileArguments) {
  // For 1e-10 the first term is 0, giving 0/1; the next term would be 10000000000, which does not
  // fit, so 0/1 stands. A first term that does not fit has no earlier convergent and saturates to
  // 2147483647/1.
  struct Case {
    const char* what;
    double x;
    std::int32_t numerator;
    std::int32_t denominator;
  };
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::vector<Case> cases = {
      {"first term of 2^31", 2147483648.0, kMax, 1},
      {"first term far beyond 32 bits", 1e300, kMax, 1},
      {"largest float", static_cast<double>(std::numeric_limits<float>::max()), kMax, 1},
      {"second term beyond 32 bits keeps the convergent before it", 1e-10, 0, 1},
      {"zero", 0.0, 1, 1},
      {"negative", -2.0, 1, 1},
      {"negative zero", -0.0, 1, 1},
      {"infinity", std::numeric_limits<double>::infinity(), 1, 1},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), 1, 1},
      {"smallest subnormal", std::numeric_limits<double>::denorm_min(), 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ratio ratio = approximateRatio(c.x);
    EXPECT_EQ(ratio.numerator, c.numerator);
    EXPECT_EQ(ratio.denominator, c.denominator);
  }
}

// A gain with the 32-bit word expected for it: numerator in bits 0 to 14, denominator in bits 16
// to 30, and bit 31 set in every row.
struct GainCase {
  const char* what;
  float gain;
  std::uint32_t packed;
};

// Both parts are halved together, dropping remainders, until each is below 32767. That gives
// 32767/1 as 16383/0 (0x3FFF) after one halving, 65534/1 the same after two, and a million as
// 31250/0 (0x7A12) after five. The zero parts are expected results, so a change that rounds or
// keeps a minimum of 1 breaks these rows.
TEST(EncodeRatio, PacksGainsIncludingTheDocumentedQuirks) {
  const std::vector<GainCase> cases = {
      {"unity, the default", 1.0f, 0x80010001u},
      {"ten", 10.0f, 0x8001000Au},
      {"a half", 0.5f, 0x80020001u},
      {"-2 stands for 1/2", -2.0f, 0x80020001u},
      {"-10 stands for 1/10", -10.0f, 0x800A0001u},
      {"one and a half", 1.5f, 0x80020003u},
      {"3.3 is 33/10", 3.3f, 0x800A0021u},
      {"zero gives 1/1", 0.0f, 0x80010001u},
      {"negative zero gives 1/1", -0.0f, 0x80010001u},
      {"32766 still fits", 32766.0f, 0x80017FFEu},
      {"32767 halves to denominator 0", 32767.0f, 0x80003FFFu},
      {"65534 halves twice", 65534.0f, 0x80003FFFu},
      {"a million", 1e6f, 0x80007A12u},
      {"halving loses the small numerator", 0.0000025f, 0xE1A80000u},
      {"1e-6 in single is below 1e-6, so 1/1", 0.000001f, 0x80010001u},
      {"just above 1e-6", 1.0000001e-6f, 0xFA110000u},
      {"-1e-6 exactly is a reciprocal", -0.000001f, 0x80007A12u},
      {"small negatives kept by the first test give 1/1", -0.0000005f, 0x80010001u},
      {"1/10000", 0.0001f, 0xA7100001u},
      {"-32767 stands for 1/32767", -32767.0f, 0xBFFF0000u},
      {"123.456", 123.456f, 0x807D3C48u},
  };
  for (const GainCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Compared as an unsigned word, because bit 31 is set in each expected value and would
    // otherwise read as a sign.
    EXPECT_EQ(static_cast<std::uint32_t>(encodeRatio(c.gain)), c.packed)
        << std::hex << "got 0x" << static_cast<std::uint32_t>(encodeRatio(c.gain));
  }
}

// Non-finite gains encode as the default 1/1; gains of 2^31 and more, whose first term no
// 32-bit integer holds, saturate like 32767 does.
TEST(EncodeRatio, HostileGains) {
  // For 2^31 and the largest float the ratio saturates at 2147483647/1, and 17 halvings turn that
  // into 16383/0, the same word as for 32767. The lowest float stands for a reciprocal so small
  // that it falls back to 1/1.
  const std::vector<GainCase> cases = {
      {"quiet NaN", kNaN, 0x80010001u},
      {"negative NaN", std::bit_cast<float>(0xFFC00000u), 0x80010001u},
      {"signalling NaN", std::bit_cast<float>(0x7F800001u), 0x80010001u},
      {"infinity", kInfinity, 0x80010001u},
      {"negative infinity", -kInfinity, 0x80010001u},
      {"negative subnormal is kept by the first test", -std::numeric_limits<float>::denorm_min(),
       0x80010001u},
      {"positive subnormal", std::numeric_limits<float>::denorm_min(), 0x80010001u},
      {"2^31", 2147483648.0f, 0x80003FFFu},
      {"largest float", std::numeric_limits<float>::max(), 0x80003FFFu},
      {"-1e-30 is kept by the first test", -1e-30f, 0x80010001u},
      {"lowest float stands for a tiny reciprocal", std::numeric_limits<float>::lowest(),
       0x80010001u},
  };
  for (const GainCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(static_cast<std::uint32_t>(encodeRatio(c.gain)), c.packed)
        << std::hex << "got 0x" << static_cast<std::uint32_t>(encodeRatio(c.gain));
  }
}

}  // namespace
}  // namespace zarn
