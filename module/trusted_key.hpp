#pragma once
// The trusted-key check behind valid_key: no parsing, only a digest of the
// exact text compared with the one fixed at build time.

#include <string_view>

namespace vorn::py {

// True when the SHA-512 of `text` (its bytes as given: no trimming, folding or
// normalisation) is the digest whose lowercase hexadecimal form is
// TRUSTED_KEY_DIGEST.
[[nodiscard]] bool matches_trusted_key(std::string_view text);

}  // namespace vorn::py
