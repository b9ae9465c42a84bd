/*
 * Translates SSH identifiers to Algorithm values and back through one shared table, so a row added
 * there serves both directions. Parsing compares text with the rows and then tries the custom-name
 * rule; printing looks for the row whose value equals the argument.
 */
#include "ssh/key/algorithm.hpp"

#include <algorithm>
#include <array>

namespace vorn::ssh {

namespace {

struct KnownAlgorithm {
  std::string_view name;
  Algorithm::Kind kind;
  EcdsaCurve curve;
  std::optional<HashAlgorithm> hash;
};

// The curve matters only in Ecdsa rows and the hash only in Rsa rows, since equality ignores them
// elsewhere; Nistp256 in the other rows is just a filler.
constexpr std::array<KnownAlgorithm, 10> kKnown{{
    {"ssh-dss", Algorithm::Kind::Dsa, EcdsaCurve::Nistp256, std::nullopt},
    {"ecdsa-sha2-nistp256", Algorithm::Kind::Ecdsa, EcdsaCurve::Nistp256, std::nullopt},
    {"ecdsa-sha2-nistp384", Algorithm::Kind::Ecdsa, EcdsaCurve::Nistp384, std::nullopt},
    {"ecdsa-sha2-nistp521", Algorithm::Kind::Ecdsa, EcdsaCurve::Nistp521, std::nullopt},
    {"ssh-ed25519", Algorithm::Kind::Ed25519, EcdsaCurve::Nistp256, std::nullopt},
    {"ssh-rsa", Algorithm::Kind::Rsa, EcdsaCurve::Nistp256, std::nullopt},
    {"rsa-sha2-256", Algorithm::Kind::Rsa, EcdsaCurve::Nistp256, HashAlgorithm::Sha256},
    {"rsa-sha2-512", Algorithm::Kind::Rsa, EcdsaCurve::Nistp256, HashAlgorithm::Sha512},
    {"sk-ecdsa-sha2-nistp256@openssh.com", Algorithm::Kind::SkEcdsaNistp256, EcdsaCurve::Nistp256, std::nullopt},
    {"sk-ssh-ed25519@openssh.com", Algorithm::Kind::SkEd25519, EcdsaCurve::Nistp256, std::nullopt},
}};

bool is_custom_name(std::string_view text) {
  if (text.size() > 64) return false;
  // Where char is signed, bytes from 0x80 up are negative, so without the cast they would pass
  // this test.
  if (std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) return false;
  const auto at = text.find('@');
  // Exactly one '@' with text on both sides: "x@y" has at = 1 and size 3, so it passes; "x@" has
  // at + 1 = 2 = size and fails.
  return at != std::string_view::npos && at != 0 && at + 1 != text.size() &&
         text.find('@', at + 1) == std::string_view::npos;
}

}  // namespace

Result<Algorithm> parse_algorithm(std::string_view text) {
  // The table must come first: the two "sk-" names also satisfy the custom rule and would
  // otherwise parse as Custom.
  for (const auto& known : kKnown) {
    if (known.name == text) return Algorithm{known.kind, known.curve, known.hash, {}};
  }
  if (is_custom_name(text)) return Algorithm::custom(text);
  return fail(EncodingError::bad_label(text));
}

std::string_view algorithm_name(const Algorithm& algorithm) {
  // This view points into the argument's own string, so it must not be used after that Algorithm
  // is gone. Table names have static lifetime.
  if (algorithm.kind == Algorithm::Kind::Custom) return algorithm.custom_name;
  for (const auto& known : kKnown) {
    if (Algorithm{known.kind, known.curve, known.hash, {}} == algorithm) return known.name;
  }
  // Ecdsa and Rsa values always carry one of the listed parameters.
  return {};
}

Result<HashAlgorithm> parse_hash_algorithm(std::string_view text) {
  if (text == "sha256") return HashAlgorithm::Sha256;
  if (text == "sha512") return HashAlgorithm::Sha512;
  return fail(EncodingError::bad_label(text));
}

std::string_view hash_algorithm_name(HashAlgorithm hash) {
  return hash == HashAlgorithm::Sha256 ? "sha256" : "sha512";
}

}  // namespace vorn::ssh
