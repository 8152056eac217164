// Text inside the SVG pictures zarnsd draws.
#pragma once

#include <string>
#include <string_view>

namespace zarn::sdtool {

// `text` with & < > " as entities, for element content and attribute values alike. The text
// is ours or went through fileNameText: valid UTF-8 without control characters.
std::string svgEscaped(const std::string& text);

// A coordinate or a label's number with `decimals` decimals (printf's %.*f).
std::string svgNumber(double value, int decimals);

// A label's number in printf's %g: up to six significant digits, no trailing zeros.
std::string generalText(double value);

// The widest a 12-pixel sans-serif text can be (digits are 0.64 em in the common sans-serif
// faces): text placed by this width stays in the picture.
double textWidthBound(std::string_view text);

}  // namespace zarn::sdtool
