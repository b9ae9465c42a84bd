// What the processor and the operating system let this process run.
#pragma once

#include <cstdint>
#include <functional>

namespace vorn::ed25519 {

struct CpuidRegisters {
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// The CPUID leaves the choice reads, all zero where a leaf is missing.
struct CpuidWords {
  CpuidRegisters leaf1;   // ECX bit 27: OSXSAVE, the OS has enabled xgetbv
  CpuidRegisters leaf7;   // subleaf 0; EBX bit 8: BMI2, 16: AVX512F, 19: ADX, 21: AVX512IFMA, 31: AVX512VL
};

inline constexpr std::uint32_t CPUID1_ECX_OSXSAVE = 1u << 27;
inline constexpr std::uint32_t CPUID7_EBX_BMI2 = 1u << 8;
inline constexpr std::uint32_t CPUID7_EBX_AVX512F = 1u << 16;
inline constexpr std::uint32_t CPUID7_EBX_ADX = 1u << 19;
inline constexpr std::uint32_t CPUID7_EBX_AVX512IFMA = 1u << 21;
inline constexpr std::uint32_t CPUID7_EBX_AVX512VL = 1u << 31;
// State the OS must save for AVX-512: SSE, AVX (bits 1, 2), opmask, ZMM_Hi256 and Hi16_ZMM (5, 6, 7).
inline constexpr std::uint64_t XCR0_AVX512_STATE = 0xe6;

// This processor's words; all zero off x86-64.
[[nodiscard]] CpuidWords read_cpuid();

// XCR0 by xgetbv, which faults unless OSXSAVE is set.
[[nodiscard]] std::uint64_t read_xcr0();

// AVX-512 F, VL and IFMA, with the OS saving the opmask and ZMM state. A pure
// function of the words and of XCR0; read_xcr0 is called only when OSXSAVE is set.
[[nodiscard]] bool runs_avx512_ifma(const CpuidWords& cpuid, const std::function<std::uint64_t()>& read_xcr0);

// runs_avx512_ifma on this machine.
[[nodiscard]] bool cpu_runs_avx512_ifma();

// BMI2 (MULX) and ADX (ADCX, ADOX). General-purpose registers only, so
// nothing for the OS to enable: the CPUID bits alone decide.
[[nodiscard]] bool runs_bmi2_adx(const CpuidWords& cpuid);

// runs_bmi2_adx on this machine.
[[nodiscard]] bool cpu_runs_bmi2_adx();

}  // namespace vorn::ed25519
