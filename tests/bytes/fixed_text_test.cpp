/*
 * Checks how text is fitted into fields of fixed length, where blanks fill the space that the text
 * leaves. The tests cover trimming, cutting and padding, text closed by a NUL, a label followed by
 * an optional number, and decimal text twelve characters wide. Targets are first filled with a
 * marker, '#' or 0xAA, and then compared over their full length, so a position left unwritten
 * shows up.
 */
#include "bytes/fixed_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {
namespace {

using namespace std::string_literals;

template <std::size_t N>
std::string text(const std::array<char, N>& field) {
  // Built from the iterator range, so a NUL inside the field is kept and no terminator is needed.
  return {field.begin(), field.end()};
}

std::string padded(std::string value, std::size_t length) {
  value.resize(length, ' ');
  return value;
}

TEST(FixedText, TrailingBlanksAloneAreTrimmed) {
  // Only the blank counts as padding: a tab or a NUL at the end stays and also protects the blanks
  // before it. Without the s suffix, "A\0 " would shrink to "A" and test nothing.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},          {"    ", ""},      {"AB  ", "AB"},
      {" A B ", " A B"}, {"A\0 "s, "A\0"s}, {"tab\t", "tab\t"},
  };
  for (const auto& [field, trimmed] : cases) {
    SCOPED_TRACE(field);
    EXPECT_EQ(trimmedLength(field), trimmed.size());
    EXPECT_EQ(withoutTrailingBlanks(field), trimmed);
  }
}

TEST(FixedText, FillCutsOrPadsAndKeepsTheTextWhole) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "      "},         {"AB", "AB    "},      {"ABCDEF", "ABCDEF"},
      {"ABCDEFGH", "ABCDEF"}, {"A \0"s, "A \0   "s}, {"  ", "      "},
  };
  for (const auto& [source, expected] : cases) {
    SCOPED_TRACE(source);
    // The same source goes into char and uint8_t targets, and both must give the same characters.
    std::array<char, 6> chars;
    chars.fill('#');
    fillFixedText(chars, source);
    EXPECT_EQ(text(chars), expected);
    std::array<std::uint8_t, 6> bytes;
    bytes.fill(0xAA);
    fillFixedText(bytes, source);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
  }
}

// The callback's text: up to the last non-blank, one NUL, blanks to the end; a text that
// does not leave room for the NUL is cut, and an empty target is left alone.
TEST(FixedText, CallbackTextEndsInOneNulThenBlanks) {
  struct Case {
    const char* what;
    std::string field;
    std::size_t outLength;
    std::string expected;
  };
  // In " A  B   " the last non-blank is at index 4, so the NUL goes to index 5 and two blanks
  // follow. "ABCDEFGH" fills all 8 places and loses its H to the NUL.
  const std::vector<Case> cases = {
      {"blank", "    ", 8, "\0       "s},
      {"inner blanks kept", " A  B   ", 8, " A  B\0  "s},
      {"exactly one short", "ABCDEFG ", 8, "ABCDEFG\0"s},
      {"cut for the NUL", "ABCDEFGH", 8, "ABCDEFG\0"s},
      {"longer than the target", "ABCDEFGHIJ", 4, "ABC\0"s},
      {"a NUL in the text is a character", "A\0B "s, 8, "A\0B\0    "s},
      {"no room at all", "AB", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An outLength of 0 gives an empty target, where even the NUL has no place to go.
    std::vector<char> out(c.outLength, '#');
    fillCallbackText(c.field, out);
    EXPECT_EQ(std::string(out.begin(), out.end()), c.expected);
  }
}

TEST(FixedText, LabelledTextIsTheLabelThenTheNumberThenBlanks) {
  struct Case {
    std::string label;
    std::optional<std::int32_t> value;
    std::string expected;  // of a 16-character field
  };
  // "***ReadErr:" takes 11 of the 16 characters, so only the first five digits of 2147483647 fit.
  // A cut number looks like a complete one. Without a value, the label is followed by blanks and
  // not by 0.
  const std::vector<Case> cases = {
      {"", std::nullopt, padded("", 16)},
      {"***MemErr:", std::nullopt, padded("***MemErr:", 16)},
      {"***ChanNum:", 3, padded("***ChanNum:3", 16)},
      {"***ChanNum:", -128, padded("***ChanNum:-128", 16)},
      {"***ReadErr:", 2147483647, "***ReadErr:21474"},
      {"a label too long", 7, "a label too long"},
      {"a label far too long", 7, "a label far too "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::array<char, 16> field;
    field.fill('#');
    fillLabelledText(field, c.label, c.value);
    EXPECT_EQ(text(field), c.expected);
  }
}

TEST(FixedText, DecimalTextIsLeftAdjustedAndPaddedToTwelve) {
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {0, "0           "},          {16, "16          "},
      {-32768, "-32768      "},     {100, "100         "},
      {2345, "2345        "},       {-1, "-1          "},
      {2147483647, "2147483647  "}, {std::numeric_limits<std::int32_t>::min(), "-2147483648 "},
  };
  for (const auto& [value, expected] : cases) {
    const IntText text = intToText(value);
    EXPECT_EQ(std::string(text.begin(), text.end()), expected) << value;
    // The longest value, -2147483648, has 11 characters, so expected always holds a blank for find
    // to stop at.
    EXPECT_EQ(trimmedIntText(text), std::string_view(expected).substr(0, expected.find(' ')));
  }
}
}  // namespace
}  // namespace zarn
