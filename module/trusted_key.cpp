#include "module/trusted_key.hpp"

#include <openssl/sha.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "module/build_constants.hpp"
#include "module/internal_failure.hpp"
#include "ssh/sig/digest.hpp"

namespace vorn::py {
namespace {

// The value of a lowercase hexadecimal digit, or -1: an uppercase constant must
// never match, as it would not when compared as text.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr bool is_lowercase_hex(std::string_view text) {
  for (char c : text) {
    if (hex_value(c) < 0) return false;
  }
  return true;
}
static_assert(is_lowercase_hex(TRUSTED_KEY_DIGEST), "the trusted key's digest must be lowercase hexadecimal");

// The digest as bytes, decoded once at compile time, so that a call compares
// 64 bytes instead of encoding 128 characters.
constexpr std::array<std::uint8_t, SHA512_DIGEST_LENGTH> TRUSTED_DIGEST_BYTES = [] {
  std::array<std::uint8_t, SHA512_DIGEST_LENGTH> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(hex_value(TRUSTED_KEY_DIGEST[2 * i]) << 4 |
                                         hex_value(TRUSTED_KEY_DIGEST[2 * i + 1]));
  }
  return bytes;
}();

}  // namespace

bool matches_trusted_key(std::string_view text) {
  std::array<std::uint8_t, SHA512_DIGEST_LENGTH> digest{};
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (ssh::sha2_digest(ssh::HashAlgorithm::Sha512, bytes, digest.data()) != digest.size()) {
    throw InternalFailure("SHA-512 of the key text could not be computed");
  }
  // Without an early exit: as cheap as a plain comparison over 64 bytes.
  std::uint8_t differ = 0;
  for (std::size_t i = 0; i < digest.size(); ++i) differ = static_cast<std::uint8_t>(differ | (digest[i] ^ TRUSTED_DIGEST_BYTES[i]));
  return differ == 0;
}

}  // namespace vorn::py
