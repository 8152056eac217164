#include "platform/fp_environment.h"

namespace zarn::platform {
namespace {

namespace fp = fp_registers;

// The host's environment: saved by the outermost export on entry and again whenever host
// code returns to the plug-in; module state of the boundary, valid while `pluginScopeDepth`
// is positive.
FpEnvironment savedHostEnvironment;
int pluginScopeDepth = 0;

void storeEnvironment(FpEnvironment& environment) {
  environment.x87Flags = fp::readX87Status() & fp::kX87StatusFlags;
  environment.x87Control = fp::readX87Control();
  environment.wholeX87 = environment.x87Flags != 0;
  if (environment.wholeX87) {
    environment.x87 = fp::readX87Environment();
  }
  environment.mxcsr = fp::readMxcsr();
}

// Whether `environment` computes as the plug-in does: its flags may differ, its controls not.
bool hasPluginControls(const FpEnvironment& environment) {
  return environment.x87Control == kPluginX87Control &&
         (environment.mxcsr & ~fp::kMxcsrFlags) == kPluginMxcsr;
}

// Puts `environment` in force. MXCSR is loaded whatever it holds (loading it costs less than
// reading it); the x87 unit only when its control word or flags differ.
void loadEnvironment(const FpEnvironment& environment) {
  fp::loadMxcsr(environment.mxcsr);
  const bool x87Differs = fp::readX87Control() != environment.x87Control ||
                          (fp::readX87Status() & fp::kX87StatusFlags) != environment.x87Flags;
  if (!x87Differs) {
    return;
  }
  if (environment.wholeX87) {
    fp::loadX87Environment(environment.x87);
  } else {
    // No flag was raised when the state was saved: clear the ones raised since.
    fp::clearX87Flags();
    fp::loadX87Control(environment.x87Control);
  }
}

// After `current` was saved: the plug-in's controls, unless they are in force already.
void enterPluginControls(const FpEnvironment& current) {
  if (hasPluginControls(current)) {
    return;
  }
  fp::clearX87Flags();
  fp::loadX87Control(kPluginX87Control);
  fp::loadMxcsr(kPluginMxcsr);
}

}  // namespace

PluginFpScope::PluginFpScope() : outermost(pluginScopeDepth == 0) {
  storeEnvironment(host);
  if (outermost) {
    savedHostEnvironment = host;
  }
  ++pluginScopeDepth;
  enterPluginControls(host);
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
    // Whatever the host code left behind, the plug-in goes on under its own controls.
    enterPluginControls(savedHostEnvironment);
  }
}

}  // namespace zarn::platform
