// Signatures written by OpenSSH's ssh-keygen -Y sign (made by data/make_fixtures.sh), and OpenSSH's own
// unit-test signatures (data/openssh_sshsig).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ssh/key/public_key.hpp"
#include "ssh/sig/tests/sig_builder.hpp"

namespace vorn::ssh {
namespace {

using namespace testing;

// Checks the decoder against signature files read from disk, so its idea of the format is measured
// against another implementation's output. Each fixture is read in binary mode, which keeps its
// line breaks as stored, then goes through decode_armored_signature for a field-by-field
// comparison or through outcome for just the resulting message. A file that can't be opened is a
// non-fatal failure here: the caller carries on with an empty string.
std::string fixture(std::string_view name) {
  std::ifstream in(std::string(VORN_SIG_TEST_DATA_DIR) + "/" + std::string(name), std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Expected {
  const char* signature_file;
  const char* key_file;
  const char* signature_namespace;
  HashAlgorithm hash;
  Algorithm algorithm;
  // Size of signature.data, which for a security key includes the flags byte and counter: 64 + 5 =
  // 69.
  std::size_t data_size;
};

TEST(OpenSshSignatures, DecodeWithTheFieldsSshKeygenWrote) {
  const std::vector<Expected> cases = {
      {"ed25519-default.sig", "ed25519.pub", "file", HashAlgorithm::Sha512, {Algorithm::Kind::Ed25519}, 64},
      {"ed25519-sha256.sig", "ed25519.pub", "git@example.org", HashAlgorithm::Sha256, {Algorithm::Kind::Ed25519},
       64},
      {"ed25519-empty-message.sig", "ed25519.pub", "file", HashAlgorithm::Sha512, {Algorithm::Kind::Ed25519}, 64},
      {"rsa-default.sig", "rsa.pub", "file", HashAlgorithm::Sha512, Algorithm::rsa(HashAlgorithm::Sha512), 384},
      {"rsa-sha256.sig", "rsa.pub", "a namespace with spaces", HashAlgorithm::Sha256,
       Algorithm::rsa(HashAlgorithm::Sha256), 384},
      // OpenSSH's own unit-test signatures.
      {"openssh_sshsig/ed25519.sig", "openssh_sshsig/ed25519.pub", "unittest", HashAlgorithm::Sha512,
       {Algorithm::Kind::Ed25519}, 64},
      {"openssh_sshsig/ed25519_sk.sig", "openssh_sshsig/ed25519_sk.pub", "unittest", HashAlgorithm::Sha512,
       {Algorithm::Kind::SkEd25519}, 69},
      {"openssh_sshsig/rsa.sig", "openssh_sshsig/rsa.pub", "unittest", HashAlgorithm::Sha512,
       Algorithm::rsa(HashAlgorithm::Sha512), 384},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.signature_file);
    // The fixture string is a temporary that dies with this statement; the fields checked below
    // stay valid because they view sig's own store, not the armored text.
    auto sig = decode_armored_signature(as_bytes(fixture(c.signature_file)));
    // A failed ASSERT leaves the whole test, so the cases after it don't run.
    ASSERT_TRUE(sig) << message(sig.error());
    const std::string key_text = fixture(c.key_file);  // the key's comment is a view into it
    auto key = parse_openssh_public_key(key_text);
    ASSERT_TRUE(key) << message(key.error());
    EXPECT_EQ(sig->version, 1u);
    EXPECT_TRUE(sig->publickey == key->key_data);
    EXPECT_EQ(sig->signature_namespace, c.signature_namespace);
    EXPECT_TRUE(sig->reserved.empty());
    EXPECT_EQ(sig->hash_algorithm, c.hash);
    EXPECT_EQ(sig->signature.algorithm, c.algorithm);
    EXPECT_EQ(sig->signature.data.size(), c.data_size);
  }
}

TEST(OpenSshSignatures, EcdsaKeyIsRefused) {
  EXPECT_EQ(outcome(fixture("ecdsa-default.sig")), "unknown algorithm");
}

// The same signature re-broken with other line breaks, or damaged, reads as the rules say.
TEST(OpenSshSignatures, ReBrokenAndDamaged) {
  const std::string original = fixture("ed25519-default.sig");
  auto replace_all = [](std::string s, std::string_view from, std::string_view to) {
    // Stepping past the inserted text matters when it contains the pattern: turning "\n" into
    // "\r\n" would otherwise find the same "\n" again without end.
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) {
      s.replace(at, from.size(), to);
    }
    return s;
  };
  EXPECT_EQ(outcome(replace_all(original, "\n", "\r\n")), "ok");
  EXPECT_EQ(outcome(replace_all(original, "\n", "\r")), "ok");
  EXPECT_EQ(outcome("Signature of message.txt:\n" + original), "ok");
  // Only one line break may follow the END line, so the second is left where the closing dashes
  // are expected.
  EXPECT_EQ(outcome(original + "\n"), END_BOUNDARY_MESSAGE);
  EXPECT_EQ(outcome(replace_all(original, "SSH SIGNATURE", "SSH  SIGNATURE")), TYPE_LABEL_MESSAGE);
  // Both boundary lines change together, so the envelope and body pass and only the later label
  // comparison fails.
  EXPECT_EQ(outcome(replace_all(original, "SSH SIGNATURE", "SSH MESSAGE")), UNEXPECTED_LABEL_MESSAGE);
  std::string one_line_short = original;
  // The reader looks for a break at offset 70, but it now sits at 69, so it meets the second
  // line's first character.
  one_line_short.erase(one_line_short.find('\n') + 1, 1);  // first body line now 69 characters
  EXPECT_EQ(outcome(one_line_short), BASE64_ENCODING_MESSAGE);
}

}  // namespace
}  // namespace vorn::ssh
