// Little-endian 64-bit words in byte strings. Outside constant evaluation they
// are one load or store each: the byte loops they replace compiled to a loop
// per byte that stored and reloaded its word, about 390 instructions for the
// 32 bytes of a scalar.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace vorn::ed25519 {

[[gnu::always_inline]] constexpr std::uint64_t load_le64(const std::uint8_t* p) {
  if !consteval {
    if constexpr (std::endian::native == std::endian::little) {
      std::uint64_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
  }
  std::uint64_t v = 0;
  for (int j = 7; j >= 0; --j) v = (v << 8) | p[j];
  return v;
}

[[gnu::always_inline]] constexpr void store_le64(std::uint8_t* p, std::uint64_t v) {
  if !consteval {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(p, &v, sizeof v);
      return;
    }
  }
  for (int j = 0; j < 8; ++j) p[j] = static_cast<std::uint8_t>(v >> (8 * j));
}

}  // namespace vorn::ed25519
