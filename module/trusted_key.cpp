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

constexpr std::string_view HEX_DIGITS = "0123456789abcdef";

}  // namespace

bool matches_trusted_key(std::string_view text) {
  std::array<std::uint8_t, SHA512_DIGEST_LENGTH> digest{};
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (ssh::sha2_digest(ssh::HashAlgorithm::Sha512, bytes, digest.data()) != digest.size()) {
    throw InternalFailure("SHA-512 of the key text could not be computed");
  }

  // Compared as text, which is why the build constant must be lowercase.
  std::array<char, 2 * SHA512_DIGEST_LENGTH> hex{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    hex[2 * i] = HEX_DIGITS[digest[i] >> 4];
    hex[2 * i + 1] = HEX_DIGITS[digest[i] & 0x0f];
  }
  return std::string_view(hex.data(), hex.size()) == TRUSTED_KEY_DIGEST;
}

}  // namespace vorn::py
