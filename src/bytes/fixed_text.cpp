/*
 * Moves text between blank-padded fields, NUL-terminated host text and decimal numbers. The fill
 * functions end in one template that copies what fits and blanks the rest, so a field is always
 * written over its full length and no old characters survive. Trimming is the reverse step and
 * returns lengths or views, never copies.
 */
#include "bytes/fixed_text.h"

#include <algorithm>

namespace zarn {
namespace {

template <typename Char>
void fillField(std::span<Char> field, std::string_view text) {
  const std::size_t copied = std::min(text.size(), field.size());
  // copy_n rather than memcpy: an empty text may have no storage at all (a null data()).
  std::copy_n(text.begin(), copied, field.begin());
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(copied), field.end(), Char{' '});
}

}  // namespace

std::size_t trimmedLength(std::span<const char> field) {
  std::size_t length = field.size();
  // Only blanks are removed; a zero byte ends the trimming, so "AB \0" keeps all 4 characters.
  while (length > 0 && field[length - 1] == ' ') {
    --length;
  }
  return length;
}

std::string_view withoutTrailingBlanks(std::string_view text) {
  return text.substr(0, trimmedLength(text));
}

void fillFixedText(std::span<char> field, std::string_view text) {
  fillField(field, text);
}

void fillFixedText(std::span<std::uint8_t> field, std::string_view text) {
  fillField(field, text);
}

void copyHostText(const char* text, std::span<char> field) {
  std::size_t length = 0;
  // The bound is tested before the character is read, so a text without a NUL is not read past the
  // field's length.
  while (text != nullptr && length < field.size() && text[length] != '\0') {
    ++length;
  }
  fillFixedText(field, text == nullptr ? std::string_view{} : std::string_view{text, length});
}

void fillCallbackText(std::span<const char> text, std::span<char> out) {
  if (out.empty()) {
    return;
  }
  // The empty case has returned by now, so size() - 1 cannot wrap. "ABCDE" into 4 characters keeps
  // "ABC".
  const std::size_t length = std::min(trimmedLength(text), out.size() - 1);
  fillFixedText(out, std::string_view{text.data(), length});
  // Written last, because the fill has just put a blank here.
  out[length] = '\0';
}

void fillLabelledText(std::span<char> field, std::string_view label,
                      std::optional<std::int32_t> value) {
  fillFixedText(field, label);
  // "CH" with 12 gives "CH12" and blanks, or "CH1" in a field of three. A label that fills the
  // field leaves no room for the number.
  if (value.has_value() && label.size() < field.size()) {
    const IntText digits = intToText(*value);
    fillFixedText(field.subspan(label.size()), trimmedIntText(digits));
  }
}

IntText intToText(std::int32_t value) {
  IntText text;
  text.fill(' ');
  // Work on the magnitude in 64 bits so that -2147483648 needs no special case.
  std::int64_t magnitude = value < 0 ? -std::int64_t{value} : std::int64_t{value};
  char digits[10];
  int count = 0;
  // Digits come out lowest first and are reversed below. The do-while makes 0 yield one digit; ten
  // places hold the largest magnitude, 2147483648.
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t position = 0;
  if (value < 0) {
    text[position++] = '-';
  }
  while (count > 0) {
    text[position++] = digits[--count];
  }
  return text;
}

// The view points into `text`, which must outlive it.
std::string_view trimmedIntText(const IntText& text) {
  return withoutTrailingBlanks({text.data(), text.size()});
}

}  // namespace zarn
