#include "ed25519/backends/cpu_features.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace vorn::ed25519 {

CpuidWords read_cpuid() {
  CpuidWords words;
#if defined(__x86_64__)
  // Both return 0, leaving the words zero, when the leaf is beyond the processor's maximum.
  CpuidRegisters& l1 = words.leaf1;
  if (__get_cpuid(1, &l1.eax, &l1.ebx, &l1.ecx, &l1.edx) == 0) l1 = {};
  CpuidRegisters& l7 = words.leaf7;
  if (__get_cpuid_count(7, 0, &l7.eax, &l7.ebx, &l7.ecx, &l7.edx) == 0) l7 = {};
#endif
  return words;
}

std::uint64_t read_xcr0() {
#if defined(__x86_64__)
  // Written out so that this file needs no -mxsave.
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
#else
  return 0;
#endif
}

bool runs_avx512_ifma(const CpuidWords& cpuid, const std::function<std::uint64_t()>& read_xcr0) {
  constexpr std::uint32_t NEEDED = CPUID7_EBX_AVX512F | CPUID7_EBX_AVX512IFMA | CPUID7_EBX_AVX512VL;
  if ((cpuid.leaf7.ebx & NEEDED) != NEEDED) return false;
  if ((cpuid.leaf1.ecx & CPUID1_ECX_OSXSAVE) == 0) return false;  // xgetbv would fault
  return (read_xcr0() & XCR0_AVX512_STATE) == XCR0_AVX512_STATE;
}

bool cpu_runs_avx512_ifma() { return runs_avx512_ifma(read_cpuid(), read_xcr0); }

bool runs_bmi2_adx(const CpuidWords& cpuid) {
  constexpr std::uint32_t NEEDED = CPUID7_EBX_BMI2 | CPUID7_EBX_ADX;
  return (cpuid.leaf7.ebx & NEEDED) == NEEDED;
}

bool cpu_runs_bmi2_adx() { return runs_bmi2_adx(read_cpuid()); }

}  // namespace vorn::ed25519
