// Turning stored bytes and times into text a terminal and a JSON parser both accept.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zarn::sdtool {

// Printable ASCII kept, every other byte as \xNN; trailing blanks and zero bytes dropped.
std::string displayText(std::span<const std::uint8_t> bytes);

// A file name as text for JSON and terminals: valid UTF-8 kept, every byte of an invalid
// sequence and every control character as \xNN (Latin-1 names on a card are common).
std::string fileNameText(const std::string& name);

// The shortest decimal text, in %g style, that reads back as exactly the same float or double.
std::string exactText(float value);
std::string exactText(double value);

}  // namespace zarn::sdtool
