// The keys the tests build tables for (CMakeLists.txt lists them; the tables
// come from gen/pinned_tables.py at build time, as the module's do): the key
// of PINNED_SIGNER_SEED, that key plus a point of order 8, the neutral element,
// the neutral element written with y + p, and the default trusted key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ed25519/group/pinned.hpp"

namespace vorn::ed25519::test {

extern const PinnedKey* const PINNED_TEST_KEYS[];
extern const std::size_t PINNED_TEST_KEYS_COUNT;

enum PinnedTestKey : std::size_t { SIGNER, SIGNER_PLUS_TORSION, NEUTRAL, NEUTRAL_Y_PLUS_P, TRUSTED };

// OpenSSL's private key of PINNED_TEST_KEYS[SIGNER].
inline constexpr std::array<std::uint8_t, 32> PINNED_SIGNER_SEED = [] {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(0x39);
  return seed;
}();

}  // namespace vorn::ed25519::test
