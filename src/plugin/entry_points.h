// The library's entry points: the one list of them. The module-definition file of the
// library is written from it at build time (entry_points.py reads this file: keep each
// entry in the form EntryPoint{"name", bytes, ordinal}), and the host, the benchmark and
// the library checks find the entry points by it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zarn {

// Exported under its plain name at `ordinal` and under its stdcall name
// "_<name>@<argumentBytes>" at the next ordinal, both leading to the same code.
struct EntryPoint {
  const char* name;
  std::int32_t argumentBytes;  // what the entry point removes from the stack
  std::uint16_t ordinal;
};

// clang-format off
inline constexpr std::array kEntryPoints{
    EntryPoint{"KOB_GetInfo", 4, 1},
    EntryPoint{"KOB_Import", 4, 3},
    EntryPoint{"KOB_Init", 12, 5},
    EntryPoint{"KOB_Probe", 20, 7},
    EntryPoint{"KOB_Shutdown", 0, 9},
};
// clang-format on

// The entry point called `name`; a name that is not in the list does not compile.
consteval const EntryPoint& entryPoint(std::string_view name) {
  std::size_t index = 0;
  while (std::string_view{kEntryPoints.at(index).name} != name) {
    ++index;
  }
  return kEntryPoints.at(index);
}

}  // namespace zarn
