#pragma once
// Does an SSHSIG signature prove that the holder of a key signed a message
// under a namespace?

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "ed25519/ed25519.hpp"
#include "ssh/key/public_key.hpp"
#include "ssh/sig/armor.hpp"

namespace vorn::ssh {

// Success, or WrongPublicKey, BadNamespace or CryptoFailure, checked in that
// order. `pinned`: the tables of the key the build pins, where it has them
// (ed25519/group/pinned.hpp); the answer is the same without them.
[[nodiscard]] Result<void> verify_ssh_signature(const PublicKey& key, std::string_view expected_namespace,
                                                std::span<const std::uint8_t> message,
                                                const SshSignature& signature,
                                                const ed25519::PinnedKey* pinned = nullptr);

// The building blocks, exposed for tests.
struct MessageDigest {
  std::array<std::uint8_t, 64> bytes{};
  std::size_t length = 0;  // 32 or 64
  [[nodiscard]] std::span<const std::uint8_t> view() const { return std::span(bytes).first(length); }
};
[[nodiscard]] MessageDigest message_digest(HashAlgorithm hash, std::span<const std::uint8_t> message);

// "SSHSIG", namespace, reserved, hash name and digest: what the signer signed.
[[nodiscard]] std::size_t signed_data_size(std::string_view signature_namespace,
                                           std::span<const std::uint8_t> reserved, HashAlgorithm hash,
                                           std::span<const std::uint8_t> digest);
// Into `out`, of signed_data_size bytes.
void encode_signed_data_into(std::span<std::uint8_t> out, std::string_view signature_namespace,
                             std::span<const std::uint8_t> reserved, HashAlgorithm hash,
                             std::span<const std::uint8_t> digest);
// The same in a buffer of its own.
[[nodiscard]] Bytes encode_signed_data(std::string_view signature_namespace, std::span<const std::uint8_t> reserved,
                                       HashAlgorithm hash, std::span<const std::uint8_t> digest);

// The message a security key signs: SHA-256(application), flags, counter, SHA-256(signed data).
[[nodiscard]] std::array<std::uint8_t, 69> security_key_message(std::string_view application,
                                                                std::span<const std::uint8_t, 5> flags_and_counter,
                                                                std::span<const std::uint8_t> signed_data);

// Only Ed25519 and security-key Ed25519 keys can verify; every other kind fails.
[[nodiscard]] bool verify_with_key(const PublicKeyData& key, std::span<const std::uint8_t> signed_data,
                                   const Signature& signature, const ed25519::PinnedKey* pinned = nullptr);

}  // namespace vorn::ssh
