// A second opinion on which kernels this processor runs: the compiler runtime's own CPU
// detection (CPUID and, for the AVX and AVX-512 registers, XGETBV), written apart from the
// library's, so that a wrong bit or a missing check in either shows as a disagreement.
#pragma once

#include <string_view>

namespace zarn::testing {

inline bool compilerRuntimeRuns(std::string_view kernel) {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_cpu_init();
  if (kernel == "ssse3") {
    return __builtin_cpu_supports("ssse3");
  }
  if (kernel == "avx2") {
    return __builtin_cpu_supports("avx2");
  }
  if (kernel == "avx512vbmi") {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
  }
#endif
  return kernel == "scalar" || kernel == "sse2";  // the reference and the x86 baseline
}

}  // namespace zarn::testing
