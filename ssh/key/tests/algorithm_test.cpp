/*
 * Pins down which identifier texts are accepted and how Algorithm values compare. Accepted names
 * are parsed and printed back, refused ones must give an error carrying the exact input, and
 * equality is checked on the member that matters for each kind tried. Hash names get the same
 * treatment in a smaller test.
 */
#include "ssh/key/algorithm.hpp"

#include <gtest/gtest.h>

namespace vorn::ssh {
namespace {

using K = Algorithm::Kind;

TEST(Algorithm, KnownIdentifiersParseAndPrintBack) {
  // Ten table names come first, then custom ones. The certificate name shows that a text
  // resembling a known identifier still becomes Custom when no row matches it exactly.
  const std::pair<std::string_view, Algorithm> cases[] = {
      {"ssh-dss", {K::Dsa}},
      {"ecdsa-sha2-nistp256", Algorithm::ecdsa(EcdsaCurve::Nistp256)},
      {"ecdsa-sha2-nistp384", Algorithm::ecdsa(EcdsaCurve::Nistp384)},
      {"ecdsa-sha2-nistp521", Algorithm::ecdsa(EcdsaCurve::Nistp521)},
      {"ssh-ed25519", {K::Ed25519}},
      {"ssh-rsa", Algorithm::rsa(std::nullopt)},
      {"rsa-sha2-256", Algorithm::rsa(HashAlgorithm::Sha256)},
      {"rsa-sha2-512", Algorithm::rsa(HashAlgorithm::Sha512)},
      {"sk-ecdsa-sha2-nistp256@openssh.com", {K::SkEcdsaNistp256}},
      {"sk-ssh-ed25519@openssh.com", {K::SkEd25519}},
      {"ssh-ed25519-cert-v01@openssh.com", Algorithm::custom("ssh-ed25519-cert-v01@openssh.com")},
      {"x@y", Algorithm::custom("x@y")},
      {"a b\t\x01@c", Algorithm::custom("a b\t\x01@c")},  // any ASCII around the "@"
  };
  for (const auto& [text, expected] : cases) {
    auto parsed = parse_algorithm(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, expected) << text;
    // Comparing with the input text also proves that the lookup by value finds the same row the
    // parser matched.
    EXPECT_EQ(algorithm_name(*parsed), text);
  }
}

TEST(Algorithm, CustomNameRule) {
  // 31 + 1 + 32 = 64 bytes, the longest custom name accepted; one more byte in at65 crosses the
  // limit.
  const std::string at64 = std::string(31, 'a') + "@" + std::string(32, 'b');
  const std::string at65 = at64 + "b";
  // Matching is exact, so a change of case or a trailing space is not forgiven. The name with C3
  // A9 is valid UTF-8 and has a proper "@", so only the ASCII rule refuses it.
  const std::string_view refused[] = {"SSH-RSA", "ssh-rsa ", "", "@", "@x", "x@", "x@@y", "x@y@z", "nodomain",
                                      "caf\xC3\xA9@x", at65};
  EXPECT_EQ(parse_algorithm(at64).value(), Algorithm::custom(at64));
  for (auto text : refused) {
    auto parsed = parse_algorithm(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), SshError(EncodingError::bad_label(text)));
  }
  EXPECT_EQ(message(parse_algorithm("SSH-RSA").error()), "invalid label: 'SSH-RSA'");
}

TEST(Algorithm, Equality) {
  // The absent hash is a value of its own: plain "ssh-rsa" equals neither of the SHA-2 variants.
  EXPECT_NE(Algorithm::rsa(HashAlgorithm::Sha256), Algorithm::rsa(std::nullopt));
  EXPECT_NE(Algorithm::rsa(HashAlgorithm::Sha256), Algorithm::rsa(HashAlgorithm::Sha512));
  EXPECT_NE(Algorithm::ecdsa(EcdsaCurve::Nistp256), Algorithm::ecdsa(EcdsaCurve::Nistp384));
  EXPECT_EQ(Algorithm::custom("a@b"), Algorithm::custom("a@b"));
  EXPECT_NE(Algorithm::custom("a@b"), Algorithm::custom("a@c"));
  // Neither kind has a parameter to compare, so the kind alone must separate them.
  EXPECT_NE(Algorithm{K::Ed25519}, Algorithm{K::SkEd25519});
}

TEST(HashAlgorithmName, OnlyTheTwoLowercaseNames) {
  EXPECT_EQ(parse_hash_algorithm("sha256").value(), HashAlgorithm::Sha256);
  EXPECT_EQ(parse_hash_algorithm("sha512").value(), HashAlgorithm::Sha512);
  EXPECT_EQ(hash_algorithm_name(HashAlgorithm::Sha256), "sha256");
  EXPECT_EQ(hash_algorithm_name(HashAlgorithm::Sha512), "sha512");
  // "sha384" and "sha1" are real hashes but not supported names; the others check case, emptiness
  // and a trailing space.
  for (std::string_view text : {"sha384", "SHA256", "sha1", "", "sha512 "}) {
    auto parsed = parse_hash_algorithm(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(message(parsed.error()), "invalid label: '" + std::string(text) + "'");
  }
}

}  // namespace
}  // namespace vorn::ssh
