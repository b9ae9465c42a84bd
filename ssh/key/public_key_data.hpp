#pragma once
// Decoded public-key blobs.

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "ssh/encoding/reader.hpp"
#include "ssh/key/algorithm.hpp"

namespace vorn::ssh {

struct DsaKey {
  Mpint p, q, g, y;
  friend bool operator==(const DsaKey&, const DsaKey&) = default;
};
struct Ed25519PublicKey {
  std::array<std::uint8_t, 32> key{};
  friend bool operator==(const Ed25519PublicKey&, const Ed25519PublicKey&) = default;
};
struct RsaKey {
  Mpint e, n;
  friend bool operator==(const RsaKey&, const RsaKey&) = default;
};
struct SkEd25519PublicKey {
  std::array<std::uint8_t, 32> key{};
  std::string application;
  friend bool operator==(const SkEd25519PublicKey&, const SkEd25519PublicKey&) = default;
};
struct CustomKey {
  Algorithm algorithm;
  Bytes key_bytes;
  friend bool operator==(const CustomKey&, const CustomKey&) = default;
};

// Kinds in order: Dsa, Ed25519, Rsa, SkEd25519, Custom. Different kinds are unequal.
using PublicKeyData = std::variant<DsaKey, Ed25519PublicKey, RsaKey, SkEd25519PublicKey, CustomKey>;

// Reads the identifier (at most NAME_BUFFER_CAPACITY bytes) and the fields it names.
[[nodiscard]] Result<PublicKeyData> decode_public_key_data(SshReader& reader);
// The fields after the identifier. ECDSA kinds fail with UnknownAlgorithm.
[[nodiscard]] Result<PublicKeyData> decode_public_key_fields(SshReader& reader, Algorithm algorithm);
// The algorithm the key reports; Rsa keys report "ssh-rsa" whatever the blob said.
[[nodiscard]] Algorithm key_algorithm(const PublicKeyData& key);

}  // namespace vorn::ssh
