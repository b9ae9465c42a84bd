#pragma once
// Key, signature and hash algorithm identifiers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ssh/encoding/error.hpp"

namespace vorn::ssh {

enum class EcdsaCurve : std::uint8_t { Nistp256, Nistp384, Nistp521 };

// Byte length of a coordinate or scalar of the curve.
[[nodiscard]] constexpr std::size_t element_size(EcdsaCurve c) {
  switch (c) {
    case EcdsaCurve::Nistp256: return 32;
    case EcdsaCurve::Nistp384: return 48;
    case EcdsaCurve::Nistp521: return 66;
  }
  return 0;
}

enum class HashAlgorithm : std::uint8_t { Sha256, Sha512 };

struct Algorithm {
  enum class Kind : std::uint8_t { Dsa, Ecdsa, Ed25519, Rsa, SkEcdsaNistp256, SkEd25519, Custom };

  Kind kind;
  EcdsaCurve curve = EcdsaCurve::Nistp256;   // Ecdsa only
  std::optional<HashAlgorithm> hash;         // Rsa only
  std::string custom_name;                   // Custom only: ASCII "name@domain"

  static Algorithm ecdsa(EcdsaCurve c) { return {Kind::Ecdsa, c, {}, {}}; }
  static Algorithm rsa(std::optional<HashAlgorithm> h) { return {Kind::Rsa, EcdsaCurve::Nistp256, h, {}}; }
  static Algorithm custom(std::string_view name) { return {Kind::Custom, EcdsaCurve::Nistp256, {}, std::string(name)}; }

  friend bool operator==(const Algorithm& a, const Algorithm& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
      case Kind::Ecdsa: return a.curve == b.curve;
      case Kind::Rsa: return a.hash == b.hash;
      case Kind::Custom: return a.custom_name == b.custom_name;
      default: return true;
    }
  }
};

// One of the ten known identifiers, or a custom "name@domain" of at most 64 ASCII
// bytes; anything else fails with BadLabel carrying the text.
[[nodiscard]] Result<Algorithm> parse_algorithm(std::string_view text);
[[nodiscard]] std::string_view algorithm_name(const Algorithm& algorithm);

[[nodiscard]] Result<HashAlgorithm> parse_hash_algorithm(std::string_view text);
[[nodiscard]] std::string_view hash_algorithm_name(HashAlgorithm hash);

}  // namespace vorn::ssh
