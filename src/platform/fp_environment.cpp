#include "platform/fp_environment.h"

namespace zarn::platform {
namespace {

// The host's environment: saved by the outermost export on entry and again whenever host
// code returns to the plug-in; module state of the boundary, valid while `pluginScopeDepth`
// is positive.
FpEnvironment savedHostEnvironment;
int pluginScopeDepth = 0;

#if defined(__i386__) || defined(__x86_64__)
// Exception flags, stack fault and error summary of the x87 status word.
constexpr std::uint16_t kX87StatusFlags = 0x00FF;

void storeEnvironment(FpEnvironment& environment) {
  std::uint16_t status;
  __asm__ volatile("fnstsw %0" : "=m"(status));
  environment.wholeX87 = (status & kX87StatusFlags) != 0;
  if (environment.wholeX87) {
    // fnstenv masks all x87 exceptions as a side effect; put the state back as it was.
    __asm__ volatile("fnstenv %0" : "=m"(environment.x87));
    __asm__ volatile("fldenv %0" : : "m"(environment.x87));
  } else {
    __asm__ volatile("fnstcw %0" : "=m"(environment.x87Control));
  }
  __asm__ volatile("stmxcsr %0" : "=m"(environment.mxcsr));
}

void loadEnvironment(const FpEnvironment& environment) {
  if (environment.wholeX87) {
    __asm__ volatile("fldenv %0" : : "m"(environment.x87));
  } else {
    // No flag was raised when the state was saved: clear the ones raised since.
    __asm__ volatile("fnclex");
    __asm__ volatile("fldcw %0" : : "m"(environment.x87Control));
  }
  __asm__ volatile("ldmxcsr %0" : : "m"(environment.mxcsr));
}

void loadPluginEnvironment() {
  const std::uint16_t control = kPluginX87Control;
  const std::uint32_t mxcsr = kPluginMxcsr;
  __asm__ volatile("fnclex");
  __asm__ volatile("fldcw %0" : : "m"(control));
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
}
#else
void storeEnvironment(FpEnvironment&) {}
void loadEnvironment(const FpEnvironment&) {}
void loadPluginEnvironment() {}
#endif

}  // namespace

PluginFpScope::PluginFpScope() : outermost(pluginScopeDepth == 0) {
  storeEnvironment(host);
  if (outermost) {
    savedHostEnvironment = host;
  }
  ++pluginScopeDepth;
  loadPluginEnvironment();
}

PluginFpScope::~PluginFpScope() {
  --pluginScopeDepth;
  // The outermost export hands back the host's latest state: what the host changed or raised
  // inside its services and callback stays, what the plug-in raised does not.
  loadEnvironment(outermost ? savedHostEnvironment : host);
}

HostFpScope::HostFpScope() : active(pluginScopeDepth > 0) {
  if (active) {
    loadEnvironment(savedHostEnvironment);
  }
}

HostFpScope::~HostFpScope() {
  if (active) {
    storeEnvironment(savedHostEnvironment);
    // Whatever the host code left behind, the plug-in goes on under its own state.
    loadPluginEnvironment();
  }
}

}  // namespace zarn::platform
