/*
 * Prints a JSON document by recursion, appending to a single string. putValue chooses by type and
 * passes objects and arrays to putContainer, which does the commas and line breaks and calls back
 * for each element; that callback enters putValue again one level deeper. Nesting in the document
 * therefore becomes call depth.
 */
#include "zarnsd/text/json_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace zarn::sdtool {
namespace {

using Json = nlohmann::ordered_json;

void putString(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          std::array<char, 8> escaped{};
          std::snprintf(escaped.data(), escaped.size(), "\\u%04x", static_cast<unsigned>(c));
          out += escaped.data();
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Without a format or precision, to_chars gives the shortest text that reads back to the same
// value, whatever the locale. A double needs at most 24 characters and a 64-bit integer 20, so the
// buffer cannot run out.
template <typename Number>
void putNumber(std::string& out, Number value) {
  std::array<char, 64> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  out.append(text.data(), result.ptr);
}

void putValue(std::string& out, const Json& value, int indent, int depth);

// With an indent of 2, the elements of an array at depth 1 stand behind 4 blanks and its closing
// bracket behind 2.
void newline(std::string& out, int indent, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(indent * depth), ' ');
}

template <typename Each>
void putContainer(std::string& out, char open, char close, std::size_t size, int indent, int depth,
                  Each each) {
  out += open;
  // An empty container stays on one line, as {} or [].
  if (size == 0) {
    out += close;
    return;
  }
  for (std::size_t i = 0; i < size; ++i) {
    out += i == 0 ? "" : ",";
    newline(out, indent, depth + 1);
    each(i);
  }
  newline(out, indent, depth);
  out += close;
}

void putValue(std::string& out, const Json& value, int indent, int depth) {
  switch (value.type()) {
    case Json::value_t::object: {
      // putContainer asks for members by index, which items() does not offer. Pointers into the
      // document, in its own order, avoid copying whole subtrees.
      std::vector<std::pair<const std::string*, const Json*>> members;
      for (const auto& [key, member] : value.items()) {
        members.emplace_back(&key, &member);
      }
      putContainer(out, '{', '}', members.size(), indent, depth, [&](std::size_t i) {
        putString(out, *members[i].first);
        out += ": ";
        putValue(out, *members[i].second, indent, depth + 1);
      });
      break;
    }
    case Json::value_t::array:
      putContainer(out, '[', ']', value.size(), indent, depth,
                   [&](std::size_t i) { putValue(out, value[i], indent, depth + 1); });
      break;
    case Json::value_t::string:
      putString(out, value.get_ref<const std::string&>());
      break;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
      putNumber(out, value.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned:
      putNumber(out, value.get<std::uint64_t>());
      break;
    case Json::value_t::number_float: {
      const double number = value.get<double>();
      // Both zeros compare equal to 0, so only the sign bit tells them apart.
      if (number == 0 && std::signbit(number)) {
        // "-0" reads back as the integer 0: the host's negative zero stays a float.
        out += "-0.0";
      } else if (std::isfinite(number)) {
        putNumber(out, number);
      } else {
        out += "null";  // JSON has no NaN or infinities
      }
      break;
    }
    // Null itself ends here, as do the library's binary and discarded values, which have no JSON
    // text.
    default:
      out += "null";
  }
}

}  // namespace

std::string jsonText(const Json& document, int indent) {
  std::string out;
  putValue(out, document, indent, 0);
  return out;
}

}  // namespace zarn::sdtool
