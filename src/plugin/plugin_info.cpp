#include "plugin/plugin_info.h"

namespace zarn {
namespace {

// Three separate texts, so the host may tell the fields apart by their pointers.
constexpr char kName[] = "ZARN";
constexpr char kShortName[] = "ZARN";
constexpr char kVendorName[] = "ZARN";
constexpr char kFileFilter[] = "ZARN-01,02,03 SDfiles(*.sd)|*.sd;*.sd1|";

}  // namespace

void fillPluginInfo(PluginInfo& info) {
  info.size = plugin_info::kSize;
  info.kind = plugin_info::kKind;
  info.name = kName;
  info.shortName = kShortName;
  info.fileFilter = kFileFilter;
  info.vendorName = kVendorName;
  info.value24 = plugin_info::kValue24;
  info.value28 = plugin_info::kValue28;
}

}  // namespace zarn
