// Helpers shared by the Ed25519 tests: hex, data files, a small JSON reader,
// OpenSSL's Ed25519 as the reference, and group helpers built on our arithmetic.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ed25519/ed25519.hpp"
#include "ed25519/scalar.hpp"

namespace vorn::ed25519::test {

using Bytes = std::vector<std::uint8_t>;
using Bytes32 = std::array<std::uint8_t, 32>;

Bytes from_hex(std::string_view hex);
Bytes32 from_hex32(std::string_view hex);
std::string to_hex(std::span<const std::uint8_t> bytes);

// Absolute path of a file under tests/data.
std::string data_path(std::string_view name);
std::string read_file(const std::string& path);

// JSON values as far as the vector files need them.
struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  std::string text;  // a string's value or a number's digits
  std::vector<Json> items;
  std::map<std::string, Json, std::less<>> fields;

  const Json& operator[](std::string_view key) const;
};
Json parse_json(std::string_view text);

// decode_ed25519_key + decode_ed25519_signature + verify_ed25519 over raw bytes.
bool ours_verify(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message,
                 std::span<const std::uint8_t> signature);

// OpenSSL's EVP Ed25519.
bool openssl_verify(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> signature);
struct OpensslSigned {
  Bytes32 public_key;
  std::array<std::uint8_t, 64> signature;
};
OpensslSigned openssl_sign(const Bytes32& seed, std::span<const std::uint8_t> message);

// Group helpers on top of our own arithmetic, for building test inputs.
Bytes32 scalar_mul_base(const ScalarBytes& s);                   // encoding of [s]B
Bytes32 point_add(const Bytes32& p, const Bytes32& q);           // encoding of P + Q
Bytes32 scalar_mul_add(const ScalarBytes& a, const ScalarBytes& b, const ScalarBytes& c);  // a b + c mod L
ScalarBytes challenge(const Bytes32& r, const Bytes32& key, std::span<const std::uint8_t> message);
ScalarBytes scalar_add_order(const ScalarBytes& s);              // s + L (as 256 bits)

// The eight points of order dividing 8, canonically encoded, identity first.
const std::vector<Bytes32>& torsion_points();
// Every encoding that decodes to a torsion point: the canonical ones, y + p
// for y < 19, and x = 0 with the sign bit set.
const std::vector<Bytes32>& small_order_encodings();

inline constexpr Bytes32 ORDER_BYTES = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                        0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                        0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

}  // namespace vorn::ed25519::test
