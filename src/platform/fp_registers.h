// The x87 and SSE control and status registers, read and written one instruction at a time.
// The one place that spells these instructions; the plug-in's boundary, the reference host
// and the tests all use it.
//
// Every statement is volatile with a "memory" clobber: the compiler keeps the statements in
// their order and moves no load or store across them, so a float computed into memory before
// a control change stays before it, and one after stays after. Arithmetic whose inputs and
// outputs live in registers only could still move; callers keep such work behind a call or
// a store.
#pragma once

#include <cstdint>

namespace zarn::platform::fp_registers {

// Exception flags, stack fault and error summary of the x87 status word.
inline constexpr std::uint16_t kX87StatusFlags = 0x00FF;
// The six sticky exception flags of MXCSR.
inline constexpr std::uint32_t kMxcsrFlags = 0x003F;

// The x87 environment as fnstenv stores it in 32-bit protected mode.
struct X87Environment {
  std::uint8_t bytes[28] = {};
};

#if defined(__i386__) || defined(__x86_64__)
inline constexpr bool kPresent = true;

inline std::uint16_t readX87Control() {
  std::uint16_t control;
  __asm__ volatile("fnstcw %0" : "=m"(control) : : "memory");
  return control;
}

inline std::uint16_t readX87Status() {
  std::uint16_t status;
  __asm__ volatile("fnstsw %0" : "=m"(status) : : "memory");
  return status;
}

inline std::uint32_t readMxcsr() {
  std::uint32_t mxcsr;
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr) : : "memory");
  return mxcsr;
}

inline void loadX87Control(std::uint16_t control) {
  __asm__ volatile("fldcw %0" : : "m"(control) : "memory");
}

inline void clearX87Flags() {
  __asm__ volatile("fnclex" : : : "memory");
}

inline void loadMxcsr(std::uint32_t mxcsr) {
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr) : "memory");
}

// fnstenv masks every x87 exception as a side effect; this puts the state back as it was,
// so the caller sees a pure read.
inline X87Environment readX87Environment() {
  X87Environment environment;
  __asm__ volatile("fnstenv %0" : "=m"(environment.bytes) : : "memory");
  __asm__ volatile("fldenv %0" : : "m"(environment.bytes) : "memory");
  return environment;
}

inline void loadX87Environment(const X87Environment& environment) {
  __asm__ volatile("fldenv %0" : : "m"(environment.bytes) : "memory");
}
#else
// Nothing to guard: reads give zero, loads do nothing.
inline constexpr bool kPresent = false;
inline std::uint16_t readX87Control() {
  return 0;
}
inline std::uint16_t readX87Status() {
  return 0;
}
inline std::uint32_t readMxcsr() {
  return 0;
}
inline void loadX87Control(std::uint16_t) {}
inline void clearX87Flags() {}
inline void loadMxcsr(std::uint32_t) {}
inline X87Environment readX87Environment() {
  return {};
}
inline void loadX87Environment(const X87Environment&) {}
#endif

}  // namespace zarn::platform::fp_registers
