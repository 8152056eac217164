/*
 * Turns raw bytes, file names and floating-point numbers into text. Bytes that cannot be shown
 * become \xNN through one shared helper; file names also keep well-formed UTF-8, which is checked
 * sequence by sequence.
 */
#include "common/display_text.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "common/time.h"

namespace zarn::sdtool {
namespace {

bool isPrintable(std::uint8_t byte) {
  return byte >= 0x20 && byte < 0x7F;
}

template <typename Number>
std::string shortestText(Number value) {
  std::array<char, 64> text{};
  // Shortest in %g style, so 0.0005 stays 0.0005 and not 5e-04.
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // to_chars writes no terminating zero, so the end pointer it returns sets the length.
  return {text.data(), result.ptr};
}

std::string escapedByte(std::uint8_t byte) {
  std::array<char, 5> escaped{};
  std::snprintf(escaped.data(), escaped.size(), "\\x%02X", byte);
  return escaped.data();
}

// The length of the well-formed UTF-8 sequence at `at` (no overlong forms, no surrogates,
// nothing past U+10FFFF), or 0.
std::size_t utf8SequenceAt(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  // 0x80 .. 0xBF only continue a sequence, and 0xC0 and 0xC1 could only start overlong forms, so
  // leads begin at 0xC2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The second byte's range is narrowed for some leads: after 0xE0 a byte below 0xA0 would be
    // overlong, and after 0xED one above 0x9F would be a surrogate.
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  // Must come before the loop, which reads up to length - 1 bytes past the lead.
  if (at + length > text.size()) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byte(i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string fileNameText(const std::string& name) {
  std::string text;
  for (std::size_t i = 0; i < name.size();) {
    const auto byte = static_cast<std::uint8_t>(name[i]);
    if (byte < 0x80) {
      text += byte < 0x20 || byte == 0x7F ? escapedByte(byte) : std::string(1, name[i]);
      ++i;
    } else if (const std::size_t length = utf8SequenceAt(name, i)) {
      text.append(name, i, length);
      i += length;
    } else {
      // Only one byte is skipped, so a valid sequence right after a bad byte is still found. A
      // name ending in a lone 0xE9 ends in \xE9.
      text += escapedByte(byte);
      ++i;
    }
  }
  return text;
}

std::string displayText(std::span<const std::uint8_t> bytes) {
  std::size_t end = bytes.size();
  while (end > 0 && (bytes[end - 1] == ' ' || bytes[end - 1] == 0)) {
    --end;
  }
  std::string text;
  for (std::uint8_t byte : bytes.first(end)) {
    if (isPrintable(byte)) {
      text.push_back(static_cast<char>(byte));
    } else {
      text += escapedByte(byte);
    }
  }
  return text;
}

// Kept apart from the double overload because widening changes the shortest text: 0.1f gives 0.1,
// but as a double it would give 0.10000000149011612.
std::string exactText(float value) {
  return shortestText(value);
}

std::string exactText(double value) {
  return shortestText(value);
}

}  // namespace zarn::sdtool
