#pragma once
// SHA-256 and SHA-512 from libcrypto: its SHA-2 functions, or where a build of it has
// dropped them, EVP through a digest context kept by each thread.

#include <cstddef>
#include <cstdint>
#include <span>

#include "ssh/key/algorithm.hpp"

namespace vorn::ssh {

// Writes the digest of `data` to `out` (32 or 64 bytes) and returns its length, or 0 when
// libcrypto fails, which it does only when it cannot allocate.
[[nodiscard]] std::size_t sha2_digest(HashAlgorithm hash, std::span<const std::uint8_t> data,
                                      std::uint8_t* out) noexcept;

}  // namespace vorn::ssh
