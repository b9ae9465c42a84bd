// The double-scalar multiplication behind verify_ed25519 comes in two
// implementations with the same results: the portable one in radix 2^51 and,
// where the build includes it and the CPU and OS can run it, one on AVX-512
// IFMA vectors. The choice is made once per process.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ed25519/ed25519.hpp"

namespace vorn::ed25519 {

enum class Backend : std::uint8_t { Portable, Ifma };

inline constexpr Backend ALL_BACKENDS[] = {Backend::Portable, Backend::Ifma};

[[nodiscard]] std::string_view backend_name(Backend backend);

// Compiled in, and the CPU has the instructions and the OS saves their registers.
[[nodiscard]] bool backend_available(Backend backend);

// The fastest available backend, chosen on first use and kept for the process.
[[nodiscard]] Backend selected_backend();

// verify_ed25519 on a named backend, which must be available.
[[nodiscard]] bool verify_ed25519_on(Backend backend, const Ed25519Key& key, std::span<const std::uint8_t> message,
                                     const Ed25519Sig& sig);

}  // namespace vorn::ed25519
