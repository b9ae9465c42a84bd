// Scalars modulo the group order L = 2^252 + 27742317777372353535851937790883648493,
// held as 32 little-endian bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vorn::ed25519 {

using ScalarBytes = std::array<std::uint8_t, 32>;

// A 512-bit little-endian integer modulo L.
[[nodiscard]] ScalarBytes sc_reduce512(std::span<const std::uint8_t, 64> x);

// A 256-bit little-endian integer modulo L.
[[nodiscard]] ScalarBytes sc_reduce256(std::span<const std::uint8_t, 32> x);

// Signed window digits of s < 2^255 with window `width` (2 to 8):
// s = sum digits[i] 2^i, every digit zero or odd with |digit| < 2^(width-1),
// and any two nonzero digits at least `width` positions apart.
[[nodiscard]] std::array<std::int8_t, 256> sc_signed_digits(const ScalarBytes& s, int width);

}  // namespace vorn::ed25519
