#include "fp_state.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstdio>
#endif

namespace zarn::kobhost {
namespace {

constexpr std::uint32_t kMxcsrFlags = 0x003F;
// Masks of the invalid-operation, divide-by-zero and overflow exceptions, and rounding.
constexpr std::uint16_t kX87Unmask = 0x000D;
constexpr std::uint16_t kX87TowardZero = 0x0C00;
constexpr std::uint32_t kMxcsrUnmask = 0x0680;
constexpr std::uint32_t kMxcsrTowardZero = 0x6000;

#if defined(__i386__) || defined(__x86_64__)
FpControl readControl() {
  FpControl control;
  std::uint32_t mxcsr = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control.x87));
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  control.mxcsr = mxcsr & ~kMxcsrFlags;
  return control;
}

void loadControl(const FpControl& control) {
  const std::uint32_t mxcsr = control.mxcsr & ~kMxcsrFlags;
  __asm__ volatile("fnclex" ::: "memory");
  __asm__ volatile("fldcw %0" : : "m"(control.x87) : "memory");
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr) : "memory");
}
#else
FpControl readControl() {
  return {};
}
void loadControl(const FpControl&) {}
#endif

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
  hostile.x87 = static_cast<std::uint16_t>((previous.x87 & ~kX87Unmask) | kX87TowardZero);
  hostile.mxcsr = (previous.mxcsr & ~kMxcsrUnmask) | kMxcsrTowardZero;
  loadControl(hostile);
  return previous;
}

void restoreFpControl(const FpControl& control) {
  loadControl(control);
}

void divideByZero() {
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
