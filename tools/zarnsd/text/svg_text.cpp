/*
 * Escapes text, formats numbers and bounds label widths for SVG output.
 */
#include "zarnsd/text/svg_text.h"

#include <array>
#include <cstdio>

namespace zarn::sdtool {

// Looks at each input character once, so the ampersand of an entity just written is not escaped
// again.
std::string svgEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string svgNumber(double value, int decimals) {
  std::array<char, 48> text{};
  std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
  return text.data();
}

std::string generalText(double value) {
  std::array<char, 48> text{};
  std::snprintf(text.data(), text.size(), "%g", value);
  return text.data();
}

// Counts bytes, not characters: 10 ASCII letters give 77, and multi-byte UTF-8 only makes the
// bound wider.
double textWidthBound(std::string_view text) {
  constexpr double kWidestCharacter = 7.7;
  return static_cast<double>(text.size()) * kWidestCharacter;
}

}  // namespace zarn::sdtool
