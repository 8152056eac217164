// The host's floating-point control state: read it, and set up the hostile state in which
// the plug-in must still compute exactly and without traps.
#pragma once

#include <cstdint>

namespace zarn::kobhost {

// The control parts only: x87 control word and MXCSR without its sticky flags.
struct FpControl {
  std::uint16_t x87 = 0;
  std::uint32_t mxcsr = 0;
  bool operator==(const FpControl&) const = default;
};

FpControl currentFpControl();

// Whether this build can run the plug-in under the hostile state (32-bit Windows).
bool hostileFpSupported();

// Unmasks the invalid-operation, divide-by-zero and overflow exceptions and selects rounding
// toward zero, in both the x87 unit and SSE, after clearing their flags. Returns the state
// it replaced, for restoreFpControl.
FpControl enterHostileFp();
void restoreFpControl(const FpControl& control);

// A floating-point trap anywhere in the process is reported on stderr and ends the program
// with exit code 3, instead of a crash dialog or a silent death.
void reportFpTraps();

// Divides by zero in single precision; under the hostile state this traps.
void divideByZero();

}  // namespace zarn::kobhost
