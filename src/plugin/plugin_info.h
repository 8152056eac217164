// PluginInfo: the 32-byte description the host asks for with KOB_GetInfo.
//
//   offset  width  contents
//   0       4      32, the size of the record
//   4       4      1
//   8       4      identity text "ZARN"
//   12      4      identity text "ZARN"
//   16      4      file filter "ZARN-01,02,03 SDfiles(*.sd)|*.sd;*.sd1|"
//   20      4      identity text "ZARN"
//   24      4      96
//   28      4      0
// The texts are NUL-terminated, in static storage, and stay valid while the library is loaded.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarn {

struct PluginInfo {
  std::int32_t size;
  std::int32_t kind;
  const char* name;
  const char* shortName;
  const char* fileFilter;
  const char* vendorName;
  std::int32_t value24;
  std::int32_t value28;
};

#if defined(__i386__)
static_assert(sizeof(PluginInfo) == 32);
static_assert(offsetof(PluginInfo, fileFilter) == 16);
static_assert(offsetof(PluginInfo, value28) == 28);
#endif

namespace plugin_info {
inline constexpr std::int32_t kSize = 32;
inline constexpr std::int32_t kKind = 1;
inline constexpr std::int32_t kValue24 = 96;
inline constexpr std::int32_t kValue28 = 0;
}  // namespace plugin_info

void fillPluginInfo(PluginInfo& info);

}  // namespace zarn
