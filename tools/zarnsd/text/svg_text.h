// Text inside the SVG pictures zarnsd draws.
#pragma once

#include <string>

namespace zarn::sdtool {

// `text` with & < > " as entities, for element content and attribute values alike. The text
// is ours or went through fileNameText: valid UTF-8 without control characters.
std::string svgEscaped(const std::string& text);

}  // namespace zarn::sdtool
