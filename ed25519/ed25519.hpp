// Ed25519 signature verification (RFC 8032, pure variant) in the form the
// signature checks need: R compared as bytes, no cofactor, permissive keys.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "ed25519/group/key_and_signature.hpp"

namespace vorn::ed25519 {

// Any 64 bytes; fails for any other length.
[[nodiscard]] std::optional<Ed25519Sig> decode_ed25519_signature(std::span<const std::uint8_t> bytes);

// Fails only when the bytes name no curve point. Accepts y >= p (standing for
// y - p) and x = 0 with the sign bit set; small-order points are keys like any other.
[[nodiscard]] std::optional<Ed25519Key> decode_ed25519_key(std::span<const std::uint8_t, 32> bytes);

// True when s < L and the canonical encoding of [s]B - [k]A equals R, where
// k = SHA-512(R || key.encoded || message) mod L. Variable time.
[[nodiscard]] bool verify_ed25519(const Ed25519Key& key, std::span<const std::uint8_t> message,
                                  const Ed25519Sig& sig);

struct PinnedKey;

// decode_ed25519_key and verify_ed25519 in one call, with the key's square
// root computed beside R's: false also when the key does not decode. Where
// `pinned` is given and its key is these 32 bytes, the same check runs on its
// tables (group/pinned.hpp); every other key runs as without it.
[[nodiscard]] bool verify_ed25519_encoded(std::span<const std::uint8_t, 32> key,
                                          std::span<const std::uint8_t> message, const Ed25519Sig& sig,
                                          const PinnedKey* pinned = nullptr);

}  // namespace vorn::ed25519
