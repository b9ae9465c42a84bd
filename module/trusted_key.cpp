#include "module/trusted_key.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "module/build_constants.hpp"
#include "module/internal_failure.hpp"

namespace vorn::py {
namespace {

constexpr std::string_view HEX_DIGITS = "0123456789abcdef";

// Fetched once: with EVP_sha512() libcrypto fetches the implementation again on
// every call, which cost a fifth of valid_key.
const EVP_MD* sha512() {
  static const EVP_MD* const md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA512", nullptr);
    return fetched != nullptr ? fetched : EVP_sha512();
  }();
  return md;
}

}  // namespace

bool matches_trusted_key(std::string_view text) {
  std::array<std::uint8_t, SHA512_DIGEST_LENGTH> digest{};
  unsigned int digest_length = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &digest_length, sha512(), nullptr) != 1 ||
      digest_length != digest.size()) {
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
