#include "ed25519/cpu_features.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace vorn::ed25519 {

bool cpu_runs_avx512_ifma() {
#if defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  constexpr unsigned OSXSAVE = 1u << 27;
  if ((ecx & OSXSAVE) == 0) return false;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  constexpr unsigned AVX512F = 1u << 16, AVX512IFMA = 1u << 21, AVX512VL = 1u << 31;
  if ((ebx & (AVX512F | AVX512IFMA | AVX512VL)) != (AVX512F | AVX512IFMA | AVX512VL)) return false;
  // The OS must save SSE, AVX, opmask and both halves of the ZMM registers (XCR0 bits 1, 2, 5, 6, 7);
  // xgetbv is written out so that this file needs no -mxsave.
  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  return (xcr0_low & 0xe6) == 0xe6;
#else
  return false;
#endif
}

}  // namespace vorn::ed25519
