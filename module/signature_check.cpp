#include "module/signature_check.hpp"

namespace vorn::py {

// Not wired to key parsing, signature decoding and verification yet; until it
// is, no signature is accepted and nothing is printed.
bool check_signature([[maybe_unused]] std::string_view source,
                     [[maybe_unused]] std::span<const std::uint8_t> message,
                     [[maybe_unused]] std::span<const std::uint8_t> pem) {
  return false;
}

}  // namespace vorn::py
