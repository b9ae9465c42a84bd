// The double-scalar multiplication behind verify_ed25519 comes in two
// implementations with the same results: the portable one in radix 2^51 and,
// where the build includes it and the CPU and OS can run it, one on AVX-512
// IFMA vectors. The choice is made once per process.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ed25519/ed25519.hpp"
#include "ed25519/scalarmult.hpp"
#include "ed25519/split.hpp"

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

// Whether [a]P + [b]Q + [c]B + [d]B' is the neutral element (see
// ge_split_sum_is_neutral) on a named backend, which must be available.
[[nodiscard]] bool split_sum_is_neutral_on(Backend backend, const SignedDigits& a, const Point& p,
                                           const SignedDigits& b, const Point& q, const SignedDigits& c,
                                           const SignedDigits& d);

// verify_ed25519_encoded on a named backend, which must be available.
[[nodiscard]] bool verify_ed25519_encoded_on(Backend backend, std::span<const std::uint8_t, 32> key,
                                             std::span<const std::uint8_t> message, const Ed25519Sig& sig);

// The last steps of a verification with the challenge k and its split given,
// for s < L: a split that fails its guard takes the full-length path. This is
// the half-length check on every backend, for tests.
[[nodiscard]] bool verify_split_on(Backend backend, const Point& a, const Ed25519Sig& sig, const ScalarBytes& k,
                                   const ScalarSplit& split);

// Whether [c0]A + [c1]R - [c1 s mod L]B is the neutral element, for a sound split.
[[nodiscard]] bool split_check(Backend backend, const Point& a, const Point& r, const ScalarSplit& split,
                               const ScalarBytes& s);

}  // namespace vorn::ed25519
