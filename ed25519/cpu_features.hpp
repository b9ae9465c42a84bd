// What the processor and the operating system let this process run.
#pragma once

namespace vorn::ed25519 {

// AVX-512 F, VL and IFMA, with the OS saving the opmask and ZMM state.
[[nodiscard]] bool cpu_runs_avx512_ifma();

}  // namespace vorn::ed25519
