// An option that takes one of a few words: the word becomes its value, and any other word is
// a usage error that names the words the option takes.
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <type_traits>

#include <CLI/CLI.hpp>

namespace zarn::sdtool {

enum class ChoiceCase { exact, ignored };

template <typename Choice>
CLI::Validator choiceOf(const std::map<std::string, Choice>& names,
                        ChoiceCase letterCase = ChoiceCase::exact) {
  static_assert(std::is_enum_v<Choice>);
  std::string allowed;
  for (const auto& entry : names) {
    allowed += (allowed.empty() ? "" : ", ") + entry.first;
  }
  const auto same = [letterCase](const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [letterCase](char x, char y) {
      const auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      };
      return letterCase == ChoiceCase::ignored ? lower(x) == lower(y) : x == y;
    });
  };
  return CLI::Validator(
      [names, allowed, same](std::string& value) -> std::string {
        for (const auto& [name, choice] : names) {
          if (same(value, name)) {
            // CLI11 reads an enumeration from its number.
            value = std::to_string(static_cast<std::underlying_type_t<Choice>>(choice));
            return {};
          }
        }
        return "\"" + value + "\" is not one of " + allowed;
      },
      "");
}

}  // namespace zarn::sdtool
