// The floating-point environment at the boundary with the host.
//
// The host's control state is its own: it may unmask exceptions or round another way. The
// plug-in computes under round-to-nearest with every exception masked, and the host's own
// state, sticky flags included, is back in force whenever host code runs: on return from an
// export and during each call of a host service or the progress callback. The host sees one
// continuous state: what it sets or raises in a service is still there when the export
// returns; the flags the plug-in raises never reach it.
//
// A switch costs what it writes: clearing x87 flags and reloading the x87 environment are
// the dear steps, so the x87 unit is written only when its state differs. A host whose
// controls already are the plug-in's keeps them while the plug-in computes (flags do not
// change a result); only the flags the plug-in raised are taken back before host code runs.
#pragma once

#include <cstdint>

#include "platform/fp_registers.h"

namespace zarn::platform {

// A saved state. While no x87 exception flag is raised, the control word alone restores the
// x87 part; otherwise the whole x87 environment is kept.
struct FpEnvironment {
  fp_registers::X87Environment x87;  // valid when wholeX87
  std::uint16_t x87Control = 0;
  std::uint16_t x87Flags = 0;  // the status word's flags when saved
  bool wholeX87 = false;
  std::uint32_t mxcsr = 0;
};

// Held by every export for the length of its call.
struct PluginFpScope {
  PluginFpScope();
  ~PluginFpScope();
  PluginFpScope(const PluginFpScope&) = delete;
  PluginFpScope& operator=(const PluginFpScope&) = delete;

  FpEnvironment host;
  bool outermost;
};

// Held around each call of host code. Outside any export (a native caller using the core
// directly) it changes nothing.
struct HostFpScope {
  HostFpScope();
  ~HostFpScope();
  HostFpScope(const HostFpScope&) = delete;
  HostFpScope& operator=(const HostFpScope&) = delete;

  bool active;
};

// The MXCSR value the plug-in computes under: all exceptions masked, round to nearest, no
// flush-to-zero, no denormals-are-zero.
inline constexpr std::uint32_t kPluginMxcsr = 0x1F80;
// x87 control: all exceptions masked, 64-bit precision, round to nearest.
inline constexpr std::uint16_t kPluginX87Control = 0x037F;

}  // namespace zarn::platform
