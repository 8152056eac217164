// Fixed texts: fields of a set number of characters holding a text left-adjusted and blank
// padded, with no terminator, as the host's names and messages and the records' text fields
// are. Every function here reads and writes inside the fields it is given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zarn {

// The number of characters before the field's trailing blanks.
std::size_t trimmedLength(std::span<const char> field);

// The text without its trailing blanks.
std::string_view withoutTrailingBlanks(std::string_view text);

// Fits `text` to the field: cut when longer, blank padded when shorter. The text is taken
// whole, its own trailing blanks and zero bytes included.
void fillFixedText(std::span<char> field, std::string_view text);
void fillFixedText(std::span<std::uint8_t> field, std::string_view text);

// A host's NUL-terminated text into a field: the characters up to the NUL or the field's
// end, whichever comes first, then blanks; no byte past either is read. A null text gives a
// blank field.
void copyHostText(const char* text, std::span<char> field);

// A fixed text handed to the host as a NUL-terminated one: its characters up to the last
// non-blank, one NUL, blanks to the end of `out`. A text too long for `out` is cut to leave
// room for the NUL; an empty `out` stays empty.
void fillCallbackText(std::span<const char> text, std::span<char> out);

// `label` directly followed by the decimal value when there is one, blank padded; cut at the
// end of the field.
void fillLabelledText(std::span<char> field, std::string_view label,
                      std::optional<std::int32_t> value);

// Decimal text of a value, left-adjusted and blank padded to 12 characters. The longest
// value, -2147483648, takes 11, so there is always at least one trailing blank.
using IntText = std::array<char, 12>;
IntText intToText(std::int32_t value);

// The characters of an IntText without its trailing blanks.
std::string_view trimmedIntText(const IntText& text);

}  // namespace zarn
