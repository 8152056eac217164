/*
 * Saves, changes and restores the x87 control word and MXCSR as one pair, and on Windows turns a
 * floating-point trap into a printed message and an exit. Entering the hostile state alters only
 * the mask and rounding bits and hands back the earlier pair, which the caller must keep to
 * restore it later. The trap handler has to be registered before the first trap, or that trap goes
 * unreported.
 */
#include "fp_state.h"

#include "platform/fp_registers.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstdio>
#endif

namespace zarn::kobhost {
namespace {

namespace fp = platform::fp_registers;

// Masks of the invalid-operation, divide-by-zero and overflow exceptions, and rounding.
constexpr std::uint16_t kX87Unmask = 0x000D;
constexpr std::uint16_t kX87TowardZero = 0x0C00;
constexpr std::uint32_t kMxcsrUnmask = 0x0680;
constexpr std::uint32_t kMxcsrTowardZero = 0x6000;

FpControl readControl() {
  FpControl control;
  control.x87 = fp::readX87Control();
  // The sticky flags change with ordinary arithmetic, so leaving them in would make two equal
  // control states compare as different.
  control.mxcsr = fp::readMxcsr() & ~fp::kMxcsrFlags;
  return control;
}

void loadControl(const FpControl& control) {
  // Flags go first: one still set when its exception is unmasked would trap at a following x87
  // instruction.
  fp::clearX87Flags();
  fp::loadX87Control(control.x87);
  fp::loadMxcsr(control.mxcsr & ~fp::kMxcsrFlags);
}

#if defined(_WIN32)
bool isFpTrap(DWORD code) {
  switch (code) {
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case 0xC00002B4:  // several SSE faults at once
    case 0xC00002B5:  // several SSE traps at once
      return true;
    default:
      return false;
  }
}

LONG WINAPI onException(EXCEPTION_POINTERS* exception) {
  const DWORD code = exception->ExceptionRecord->ExceptionCode;
  if (!isFpTrap(code)) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  std::fprintf(stderr, "kobhost: floating-point trap 0x%08lX at %p\n",
               static_cast<unsigned long>(code), exception->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  ExitProcess(3);
}
#endif

}  // namespace

FpControl currentFpControl() {
  return readControl();
}

bool hostileFpSupported() {
#if defined(_WIN32) && defined(__i386__)
  return true;
#else
  return false;
#endif
}

FpControl enterHostileFp() {
  const FpControl previous = readControl();
  FpControl hostile = previous;
  // For example, an x87 word of 0x027F becomes 0x0E72, and on the next line an MXCSR of 0x1F80
  // becomes 0x7900.
  hostile.x87 = static_cast<std::uint16_t>((previous.x87 & ~kX87Unmask) | kX87TowardZero);
  hostile.mxcsr = (previous.mxcsr & ~kMxcsrUnmask) | kMxcsrTowardZero;
  loadControl(hostile);
  return previous;
}

void restoreFpControl(const FpControl& control) {
  loadControl(control);
}

void divideByZero() {
  // Volatile forces the division to happen at run time; a folded constant would not trap.
  volatile float zero = 0.0f;
  volatile float quotient = 1.0f / zero;
  (void)quotient;
}

void reportFpTraps() {
#if defined(_WIN32)
  AddVectoredExceptionHandler(1, onException);
#endif
}

}  // namespace zarn::kobhost
