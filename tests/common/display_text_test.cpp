// Stored bytes and file names as text a terminal and a JSON parser both accept, and numbers as
// the shortest text that reads back exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/display_text.h"

namespace zarn::sdtool::testing {
namespace {

// Compares three functions with fixed texts: fileNameText for names that may hold any bytes,
// displayText for padded stored fields and exactText for numbers. Ill-formed UTF-8 is escaped byte
// by byte as \xNN, so no byte is lost from sight. Some literals are split in two because a hex
// escape swallows every hex digit after it, and "e" and "b" are such digits.
TEST(DisplayText, FileNamesKeepWellFormedUtf8AndEscapeEveryOtherByte) {
  struct Case {
    const char* what;
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {"plain ASCII", "F0001.sd", "F0001.sd"},
      {"two-byte UTF-8",
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"three-byte UTF-8", "\xE7\xAB\x99.sd", "\xE7\xAB\x99.sd"},
      {"four-byte UTF-8", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"Latin-1", "\xE9t\xE9.sd", "\\xE9t\\xE9.sd"},
      {"overlong two-byte C0", "a\xC0\xAF", "a\\xC0\\xAF"},
      {"overlong two-byte C1",
       "\xC1\xBF"
       "b",
       "\\xC1\\xBF"
       "b"},
      {"overlong three-byte", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", "\\xF0\\x8F\\xBF\\xBF"},
      {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"no lead byte F5", "\xF5\x80\x80\x80", "\\xF5\\x80\\x80\\x80"},
      {"a sequence cut at the end", "x\xE7\xAB", "x\\xE7\\xAB"},
      {"a continuation byte alone", "\x80", "\\x80"},
      {"control characters", std::string("a\x01\x1F\x7F", 4), "a\\x01\\x1F\\x7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fileNameText(c.name), c.text);
  }
}

TEST(DisplayText, StoredBytesLosePaddingAndShowTheRestAsPrintableAscii) {
  // The padding is a mixed run of spaces and zeros at the end, stripped back to the tab. The tab
  // is no padding, so it stays and is escaped.
  const std::vector<std::uint8_t> stored{'U', 'D', 0xB0, '\t', ' ', 0, ' ', 0};
  EXPECT_EQ(displayText(stored), "UD\\xB0\\x09");
  EXPECT_EQ(displayText(std::vector<std::uint8_t>{' ', 0, 0}), "");
}

// Shortest is judged in the argument's own type: 0.1f widened to double would need
// 0.10000000149011612. The sign of -0 stays, since 0 would not read back as the same value.
TEST(DisplayText, NumbersAreTheShortestTextThatReadsBackExactly) {
  EXPECT_EQ(exactText(0.1f), "0.1");
  EXPECT_EQ(exactText(100.0f), "100");
  EXPECT_EQ(exactText(0.0005), "0.0005");
  EXPECT_EQ(exactText(1e-6f), "1e-06");
  EXPECT_EQ(exactText(33.333333f), "33.333332");
  EXPECT_EQ(exactText(-0.0f), "-0");
}

}  // namespace
}  // namespace zarn::sdtool::testing
