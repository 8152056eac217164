// Fuzz target: the header population over arbitrary 1024-byte SD headers, and the number
// conversions it uses over arbitrary doubles. Every field the population writes is checked
// against the rule it follows, and every other byte must keep the default the reset gave it.
//
// Input: 1024 header bytes (missing bytes are zero), then an optional float64 for the ratio
// and degree conversions and an optional int32 sample count.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "import/header_population.h"
#include "oracle.h"
#include "sdfile/zarn02_head.h"
#include "tsheader/time_series_header.h"

namespace {

using namespace zarn;
using namespace zarn::fuzzing;

// Distance between channel descriptors. Channels count from 1 and start at 34 + 54 * channel: 88
// for channel 1, 304 for channel 5.
constexpr std::size_t kDescriptor = 54;

struct Input {
  ZARN02_HEAD sd;
  double number = 0.0;
  std::int32_t sampleCount = 0;
};

Input parse(const std::uint8_t* data, std::size_t size) {
  Input input;
  std::copy_n(data, std::min<std::size_t>(size, 1024), input.sd.bytes.begin());
  // Eight bytes for the number and four for the count. A partial tail is filled with zeros, and
  // input beyond byte 1036 is ignored.
  std::array<std::uint8_t, 12> tail{};
  if (size > 1024) {
    std::memcpy(tail.data(), data + 1024, std::min<std::size_t>(size - 1024, tail.size()));
  }
  std::uint64_t bits = 0;
  std::uint32_t count = 0;
  for (int i = 0; i < 8; ++i)
    bits |= std::uint64_t{tail[i]} << (8 * i);
  for (int i = 0; i < 4; ++i)
    count |= std::uint32_t{tail[8 + i]} << (8 * i);
  input.number = std::bit_cast<double>(bits);
  // Clearing the top bit keeps the count from going negative: FFFFFFFF becomes 2147483647.
  input.sampleCount = static_cast<std::int32_t>(count & 0x7FFFFFFF);
  return input;
}

// Reads up to eight bytes, lowest first, without sign extension. Callers narrow the result to the
// field's own type, which turns FFFF into -1 for a 16-bit field.
std::uint64_t bytesAt(const TimeSeriesHeader& header, std::size_t offset, int width) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i)
    value |= std::uint64_t{header[offset + i]} << (8 * i);
  return value;
}

// Compares bits, so 0.0 and -0.0 differ, while any NaN matches any other. Floats passed in widen
// to double without loss, so the test is exact for them too.
bool sameFloat(double expected, double got) {
  return std::isnan(expected)
             ? std::isnan(got)
             : std::bit_cast<std::uint64_t>(expected) == std::bit_cast<std::uint64_t>(got);
}

// Compares the full width, padding included: "UNKNOWN" in 16 bytes needs nine blanks after it, and
// a longer text is cut to the width.
bool textIs(const TimeSeriesHeader& header, std::size_t offset, std::size_t width,
            const std::string& text) {
  std::string padded = text.substr(0, width);
  padded.resize(width, ' ');
  return std::memcmp(&header[offset], padded.data(), width) == 0;
}

// Marks the bytes the population writes; all others must keep their default.
struct WrittenBytes {
  std::array<bool, 2048> mask{};
  void add(std::size_t offset, std::size_t width) {
    std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(offset), width, true);
  }
};

// The mask only permits a change; the field checks prove the values. Channel 2 starts at 142, so
// 142..147, 172..175 and 180..183 may change, and its name at 156..171 only if that channel was
// recorded.
WrittenBytes writtenBytes(std::int32_t recordedChannels) {
  WrittenBytes written;
  for (const auto& [offset, width] : std::initializer_list<std::pair<int, int>>{
           {0, 10}, {16, 16}, {40, 8}, {58, 20}, {952, 32}, {1982, 64}}) {
    written.add(offset, width);
  }
  for (std::int32_t channel = 1; channel <= 5; ++channel) {
    const std::size_t base = 34 + kDescriptor * channel;
    written.add(base, 6);
    written.add(base + 30, 4);
    written.add(base + 38, 4);
    if (channel <= recordedChannels) {
      written.add(base + 14, 16);
      if (channel >= 4)
        written.add(base + 6, 4);
    }
  }
  return written;
}

void checkUntouched(const TimeSeriesHeader& header, std::int32_t recordedChannels) {
  TimeSeriesHeader defaults{};
  // This buffer starts as zeros and the tested one as 0xCC, so a byte that the reset skips differs
  // between the two and is caught.
  initTimeSeriesHeader(defaults);
  const WrittenBytes written = writtenBytes(recordedChannels);
  for (std::size_t i = 0; i < header.size(); ++i) {
    require(written.mask[i] || header[i] == defaults[i], "a byte left to the default changed");
  }
}

void checkGlobalFields(const ZARN02_HEAD& sd, const TimeSeriesHeader& header,
                       std::int32_t sampleCount) {
  require(textIs(header, 0, 8, "<ATEXHG>"), "tag");
  require(static_cast<std::int16_t>(bytesAt(header, 8, 2)) == sd.channelCount(), "channelCount");
  require(sameFloat(sd.sampleRate(), std::bit_cast<double>(bytesAt(header, 16, 8))), "sampleRate");
  // A start time before zero is expected to be stored as 0.
  require(static_cast<std::int32_t>(bytesAt(header, 24, 4)) == std::max(sd.startTime(), 0),
          "startTime");
  require(bytesAt(header, 28, 4) == 0, "hostInt28");
  require(static_cast<std::int64_t>(bytesAt(header, 40, 8)) == sampleCount, "sampleCount");
  require(bytesAt(header, 58, 2) == 32 && bytesAt(header, 60, 2) == 0, "hostShort58/60");
  // Read as a signed 16-bit number, low byte first. Zero and negative values fall back to 100, so
  // FF FF, which is -1, must give the text "100".
  const auto stored = static_cast<std::int16_t>(sd.bytes[60] | sd.bytes[61] << 8);
  const int instrument = stored <= 0 ? 100 : stored;
  require(textIs(header, 62, 16, std::to_string(instrument)), "instrumentId");
  require(bytesAt(header, 952, 4) == 0 && bytesAt(header, 976, 4) == 1, "hostInt952/976");
  // The header holds a hundredth of the SD value: 250 becomes 2.5. The division is done in float,
  // as the stored bits must match exactly.
  require(sameFloat(sd.elevation() / 100.0f,
                    std::bit_cast<float>(static_cast<std::uint32_t>(bytesAt(header, 972, 4)))),
          "elevation");
  require(bytesAt(header, 980, 4) == std::bit_cast<std::uint32_t>(1.0f), "hostFloat980");
}

// Checks only what must survive the conversion: NaN, infinity and sign, not the minutes
// themselves.
void checkPosition(float degrees, double degMin) {
  if (std::isnan(degrees)) {
    require(std::isnan(degMin), "a NaN position became a number");
    return;
  }
  require(std::isinf(degrees) == std::isinf(degMin), "a position changed finiteness");
  // Negative zero is not below zero, so a position of -0.0 must come out with its sign bit clear.
  require(std::signbit(degMin) == (degrees < 0), "a position changed its sign");
}

void checkComment(const ZARN02_HEAD& sd, const TimeSeriesHeader& header) {
  const auto comment = sd.comment();
  const auto zero = std::find(comment.begin(), comment.end(), 0);
  // A comment without any zero byte is expected as its first byte alone, and one that starts with
  // a zero as blanks.
  const std::size_t length = zero == comment.end() ? 1 : std::size_t(zero - comment.begin());
  const std::string text(comment.begin(), comment.begin() + static_cast<std::ptrdiff_t>(length));
  require(textIs(header, 1982, 64, text), "comment");
}

// The descriptor's fixed fields, gain and hostFloat38 are required even for channels that were not
// recorded; hostFloat6 and the name depend on recorded.
void checkChannel(const ZARN02_HEAD& sd, const TimeSeriesHeader& header, std::int32_t channel,
                  bool recorded) {
  const std::size_t base = 34 + kDescriptor * channel;
  constexpr std::int16_t kinds[] = {2, 2, 2, 1, 1};
  constexpr std::int16_t components[] = {1, 2, 3, 1, 2};
  require(bytesAt(header, base, 2) == 0xFFFF, "active");
  require(bytesAt(header, base + 2, 2) == std::uint64_t(kinds[channel - 1]), "kind");
  require(bytesAt(header, base + 4, 2) == std::uint64_t(components[channel - 1]), "component");
  const auto gain = static_cast<std::uint32_t>(bytesAt(header, base + 30, 4));
  require((gain & 0x80000000u) != 0, "gain without its marker bit");
  // Two numbers share the word, one in each half, both below 32767, with the marker in the top
  // bit: 800A0003 holds 10 and 3.
  require((gain & 0xFFFF) < 32767 && (gain >> 16 & 0x7FFF) < 32767, "gain out of its field");
  // Compared as raw bytes so that NaN patterns must survive the copy too.
  require(std::memcmp(&header[base + 38], &sd.bytes[300 + 4 * (channel - 1)], 4) == 0,
          "hostFloat38 not copied as stored");
  if (recorded && channel >= 4) {
    const std::size_t from = channel == 4 ? 232 : 236;
    require(std::memcmp(&header[base + 6], &sd.bytes[from], 4) == 0, "hostFloat6");
  }
  const auto name = sd.channelName(channel);
  // A recorded channel whose name starts with a zero byte keeps the default. Zeros further on are
  // expected to be copied as they stand.
  if (recorded && name[0] != 0) {
    require(textIs(header, base + 14, 16, std::string(name.begin(), name.end())), "name");
  } else {
    require(textIs(header, base + 14, 16, "UNKNOWN"), "name default");
  }
}

// Runs the conversions on doubles the header fields could not supply, infinities and NaN included.
void checkConversions(double number) {
  const Ratio ratio = approximateRatio(number);
  require(ratio.numerator >= 0 && ratio.denominator >= 0, "a ratio term went negative");
  const double degMin = degreesToDegMin(number);
  require(std::isnan(number) == std::isnan(degMin), "degreesToDegMin changed NaN-ness");
  // The low 32 bits of the double serve as a float of their own, so encodeRatio meets arbitrary
  // bit patterns rather than rounded doubles.
  const auto gainBits = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(number));
  const auto gain = static_cast<std::uint32_t>(encodeRatio(std::bit_cast<float>(gainBits)));
  require((gain & 0xFFFF) < 32767 && (gain >> 16 & 0x7FFF) < 32767, "gain out of its field");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input = parse(data, size);
  const ZARN02_HEAD& sd = input.sd;
  TimeSeriesHeader header{};
  header.fill(0xCC);  // the reset must overwrite whatever the buffer held
  buildTimeSeriesHeader(sd, input.sampleCount, header);

  // The stored count may be negative or above five: -3 is treated as 0 recorded channels and 300
  // as 5.
  const std::int32_t recorded = std::clamp<std::int32_t>(sd.channelCount(), 0, 5);
  checkUntouched(header, recorded);
  checkGlobalFields(sd, header, input.sampleCount);
  checkPosition(sd.latitude(), std::bit_cast<double>(bytesAt(header, 956, 8)));
  checkPosition(sd.longitude(), std::bit_cast<double>(bytesAt(header, 964, 8)));
  checkComment(sd, header);
  for (std::int32_t channel = 1; channel <= 5; ++channel) {
    checkChannel(sd, header, channel, channel <= recorded);
  }
  checkConversions(input.number);
  return 0;
}
