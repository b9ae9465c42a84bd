/*
 * Exercises signature verification at two levels. Stored key, signature and message files go
 * through parsing, armor decoding and verify_ssh_signature, with the result compared as text, both
 * with and without pinned tables. The building blocks are then checked by themselves: byte layouts
 * and digests against separately obtained values, and verify_with_key against signatures from a
 * key that libcrypto generates afresh for each test, so algorithm name, trailer and key kind can
 * be varied separately.
 */
#include "ssh/sig/verify.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <sstream>

#include "ssh/sig/tests/pinned_fixture_keys.hpp"
#include "ssh/sig/tests/sig_builder.hpp"

namespace vorn::ssh {
namespace {

using testing::Wire;

// Binary mode keeps the signed bytes exactly as stored. A name that cannot be opened gives an
// empty string and no error here.
std::string fixture(std::string_view name) {
  std::ifstream in(std::string(VORN_SIG_TEST_DATA_DIR) + "/" + std::string(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Folds the whole path into one string that a case can state as its expected result. No case
// expects "parse failure", so an unreadable fixture cannot pass for a rejected signature.
std::string outcome(std::string_view key_file, std::string_view sig_file, std::string_view namespace_,
                    std::string_view signed_message, const ed25519::PinnedKey* pinned = nullptr) {
  const std::string key_text = fixture(key_file);  // the key's comment is a view into it
  auto key = parse_openssh_public_key(key_text);
  auto signature = decode_armored_signature(testing::as_bytes(fixture(sig_file)));
  if (!key || !signature) return "parse failure";
  auto r = verify_ssh_signature(*key, namespace_, testing::as_bytes(signed_message), *signature, pinned);
  return r ? "ok" : message(r.error());
}

TEST(VerifySshSignature, SshKeygenSignatures) {
  const std::string text = fixture("message.txt");
  const std::string unit = fixture("openssh_sshsig/signed-data");
  const std::string unit_namespace = fixture("openssh_sshsig/namespace");
  const std::string unit_changed = unit + ".";
  const std::string text_shortened = text.substr(1);  // the cases below view it
  struct Case {
    std::string_view key, sig, namespace_, message, expected;
  } cases[] = {
      {"ed25519.pub", "ed25519-default.sig", "file", text, "ok"},
      {"ed25519.pub", "ed25519-sha256.sig", "git@example.org", text, "ok"},
      {"ed25519.pub", "ed25519-empty-message.sig", "file", "", "ok"},
      {"ed25519.pub", "ed25519-default.sig", "file", text_shortened, "cryptographic error"},
      {"ed25519.pub", "ed25519-empty-message.sig", "file", "\n", "cryptographic error"},
      {"ed25519.pub", "ed25519-default.sig", "File", text, "namespace invalid"},
      {"ed25519.pub", "ed25519-default.sig", "file ", text, "namespace invalid"},
      // The key is checked first: a foreign signature fails on it even when the namespace is wrong too.
      {"rsa.pub", "ed25519-default.sig", "file", text, "public key is incorrect"},
      {"rsa.pub", "ed25519-default.sig", "other", text, "public key is incorrect"},
      // RSA keys parse and compare but never verify.
      {"rsa.pub", "rsa-default.sig", "file", text, "cryptographic error"},
      {"rsa.pub", "rsa-sha256.sig", "a namespace with spaces", text, "cryptographic error"},
      // OpenSSH's own unit-test signatures, the security-key one included.
      {"openssh_sshsig/ed25519.pub", "openssh_sshsig/ed25519.sig", unit_namespace, unit, "ok"},
      {"openssh_sshsig/ed25519_sk.pub", "openssh_sshsig/ed25519_sk.sig", unit_namespace, unit, "ok"},
      {"openssh_sshsig/ed25519.pub", "openssh_sshsig/ed25519.sig", unit_namespace, unit_changed, "cryptographic error"},
      {"openssh_sshsig/ed25519_sk.pub", "openssh_sshsig/ed25519_sk.sig", unit_namespace, unit_changed,
       "cryptographic error"},
      {"openssh_sshsig/ed25519_sk.pub", "openssh_sshsig/ed25519_sk.sig", "unittesT", unit, "namespace invalid"},
      {"openssh_sshsig/ed25519.pub", "openssh_sshsig/ed25519_sk.sig", unit_namespace, unit, "public key is incorrect"},
      {"openssh_sshsig/rsa.pub", "openssh_sshsig/rsa.sig", unit_namespace, unit, "cryptographic error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.key, c.sig, c.namespace_, c.message), c.expected) << c.sig << " " << c.namespace_;
    // The same answers with the tables of each fixture key built in: its own
    // signatures (the security key's too) take them, the others do not.
    for (std::size_t i = 0; i < testing::PINNED_FIXTURE_KEYS_COUNT; ++i)
      EXPECT_EQ(outcome(c.key, c.sig, c.namespace_, c.message, testing::PINNED_FIXTURE_KEYS[i]), c.expected)
          << c.sig << " " << c.namespace_ << ", pinned key " << i;
  }
}

// Compares the encoder with bytes assembled by Wire: 6 for the magic, 4+2 for the namespace, 4+2
// reserved, 4+6 for the hash name and 4+32 for the digest, 64 in all. The non-empty reserved field
// shows that it is copied through.
TEST(VerifySshSignature, SignedDataLayout) {
  const std::array<std::uint8_t, 32> digest{7, 7, 7};
  const std::array<std::uint8_t, 2> reserved{0xAB, 0xCD};
  Wire expected;
  expected.raw("SSHSIG").string("ns").string("\xAB\xCD").string("sha256").string(Bytes(digest.begin(), digest.end()));
  const Bytes data = encode_signed_data("ns", reserved, HashAlgorithm::Sha256, digest);
  EXPECT_EQ(data, expected.bytes());
  // Equal capacity shows that the buffer was sized once and did not grow while being filled.
  EXPECT_EQ(data.capacity(), data.size());
}

// Checking the first and last byte of each digest, at index 31 or 63, catches one that is cut
// short or misplaced in the 64-byte buffer.
TEST(VerifySshSignature, MessageDigests) {
  const std::string_view abc = "abc";
  const auto sha256 = message_digest(HashAlgorithm::Sha256, testing::as_bytes(abc));
  const auto sha512 = message_digest(HashAlgorithm::Sha512, testing::as_bytes(abc));
  ASSERT_EQ(sha256.length, 32u);
  ASSERT_EQ(sha512.length, 64u);
  EXPECT_EQ(sha256.bytes[0], 0xBA);  // FIPS 180-4 "abc" examples
  EXPECT_EQ(sha256.bytes[31], 0xAD);
  EXPECT_EQ(sha512.bytes[0], 0xDD);
  EXPECT_EQ(sha512.bytes[63], 0x9F);
}

// The three parts must sit at offsets 0, 32 and 37. The middle five bytes, flags 0x01 and then
// counter 258 in big-endian order, must be copied as they stand.
TEST(VerifySshSignature, SecurityKeyMessageLayout) {
  const std::array<std::uint8_t, 5> flags_counter{0x01, 0x00, 0x00, 0x01, 0x02};
  const std::string_view signed_data = "signed data";
  const auto m = security_key_message("ssh:", flags_counter, testing::as_bytes(signed_data));
  std::array<std::uint8_t, 32> app{}, data{};
  SHA256(reinterpret_cast<const unsigned char*>("ssh:"), 4, app.data());
  SHA256(reinterpret_cast<const unsigned char*>(signed_data.data()), signed_data.size(), data.data());
  EXPECT_TRUE(std::equal(app.begin(), app.end(), m.begin()));
  EXPECT_TRUE(std::equal(flags_counter.begin(), flags_counter.end(), m.begin() + 32));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), m.begin() + 37));
}

// Ed25519 signatures made here with libcrypto, so each case can vary the signature's algorithm name.
class SignedByOpenssl : public ::testing::Test {
 protected:
  // Leaves the key pair in pkey_ and its raw public half in raw_. A failed ASSERT returns at once,
  // and GoogleTest then skips the test body.
  void SetUp() override {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    ASSERT_EQ(EVP_PKEY_keygen_init(ctx), 1);
    ASSERT_EQ(EVP_PKEY_keygen(ctx, &pkey_), 1);
    EVP_PKEY_CTX_free(ctx);
    std::size_t len = 32;
    ASSERT_EQ(EVP_PKEY_get_raw_public_key(pkey_, raw_.data(), &len), 1);
  }
  // This also runs after a failed SetUp, when pkey_ may still be null; EVP_PKEY_free accepts that.
  void TearDown() override { EVP_PKEY_free(pkey_); }

  Bytes sign(std::span<const std::uint8_t> data) {
    Bytes sig(64);
    std::size_t len = sig.size();
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // The digest argument is null because Ed25519 does its own hashing. It also needs the whole
    // input at once, hence the one-shot EVP_DigestSign with no update calls.
    EXPECT_EQ(EVP_DigestSignInit(md, nullptr, nullptr, nullptr, pkey_), 1);
    EXPECT_EQ(EVP_DigestSign(md, sig.data(), &len, data.data(), data.size()), 1);
    EVP_MD_CTX_free(md);
    return sig;
  }
  // Gives 96 bytes whatever the message's length, since the message enters only as its 64-byte
  // SHA-512 digest.
  Bytes signed_data_for(std::string_view message) {
    const auto digest = message_digest(HashAlgorithm::Sha512, testing::as_bytes(message));
    return encode_signed_data("file", {}, HashAlgorithm::Sha512, digest.view());
  }

  EVP_PKEY* pkey_ = nullptr;
  std::array<std::uint8_t, 32> raw_{};
};

TEST_F(SignedByOpenssl, PlainKeyAcceptsOnlyEd25519NamedSignatures) {
  const Bytes sig = sign(signed_data_for("m"));
  const PublicKeyData key = Ed25519PublicKey{raw_};
  const Bytes data = signed_data_for("m");
  EXPECT_TRUE(verify_with_key(key, data, Signature{{Algorithm::Kind::Ed25519}, sig}));
  // These 69 bytes have the shape of a security-key signature, and the SkEd25519 name passes the
  // plain key's name check. The result is still false because that branch strips no trailer and
  // hands all 69 bytes to the signature decoder.
  Bytes with_flags = sig;
  with_flags.insert(with_flags.end(), {1, 0, 0, 0, 1});
  EXPECT_FALSE(verify_with_key(key, data, Signature{{Algorithm::Kind::SkEd25519}, with_flags}));
  // This case and the next carry the same 64 bytes that verified above, so the name alone causes
  // the refusal.
  EXPECT_FALSE(verify_with_key(key, data, Signature{Algorithm::custom("x@y"), sig}));
  EXPECT_FALSE(verify_with_key(key, data, Signature{Algorithm::rsa(HashAlgorithm::Sha512), sig}));
}

TEST_F(SignedByOpenssl, SecurityKeyIgnoresTheSignatureName) {
  const Bytes data = signed_data_for("m");
  const std::array<std::uint8_t, 5> flags_counter{0, 0, 0, 0, 9};
  const auto sk_message = security_key_message("ssh:", flags_counter, data);
  // The signature covers the 69-byte message, not data itself. The flags and counter are then
  // appended in the clear, because the verifier needs them to rebuild that message.
  Bytes sig = sign(sk_message);
  sig.insert(sig.end(), flags_counter.begin(), flags_counter.end());
  const PublicKeyData key = SkEd25519PublicKey{raw_, "ssh:"};
  EXPECT_TRUE(verify_with_key(key, data, Signature{{Algorithm::Kind::SkEd25519}, sig}));
  EXPECT_TRUE(verify_with_key(key, data, Signature{Algorithm::custom("x@y"), sig}));
  // The application is hashed into the message's first 32 bytes, so another one gives a message
  // that was not signed.
  EXPECT_FALSE(verify_with_key(SkEd25519PublicKey{raw_, "ssh:x"}, data, Signature{{Algorithm::Kind::SkEd25519}, sig}));
  // Four bytes cannot hold the five-byte trailer, so this must be refused before the trailer is
  // split off.
  EXPECT_FALSE(verify_with_key(key, data, Signature{{Algorithm::Kind::SkEd25519}, Bytes(sig.begin(), sig.begin() + 4)}));
  // Index 64 is the flags byte and 65 the counter's top byte, so counter 9 becomes 0x01000009.
  sig[65] ^= 1;  // the counter is signed
  EXPECT_FALSE(verify_with_key(key, data, Signature{{Algorithm::Kind::SkEd25519}, sig}));
}

TEST_F(SignedByOpenssl, OtherKeyKindsNeverVerify) {
  const Bytes data = signed_data_for("m");
  // This signature is valid for raw_, which the custom key even carries, so the key's kind is what
  // makes that case fail.
  const Bytes signature = sign(data);  // viewed by sig
  const Signature sig{{Algorithm::Kind::Ed25519}, signature};
  EXPECT_FALSE(verify_with_key(RsaKey{}, data, sig));
  EXPECT_FALSE(verify_with_key(DsaKey{}, data, sig));
  EXPECT_FALSE(verify_with_key(CustomKey{Algorithm::custom("x@y"), Bytes(raw_.begin(), raw_.end())}, data, sig));
}

}  // namespace
}  // namespace vorn::ssh
