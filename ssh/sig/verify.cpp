/*
 * Decides whether a decoded SSH signature was made by a given key over a message in a given
 * namespace. verify_ssh_signature compares key and namespace, hashes the message, serializes the
 * signed data around that digest and passes it to verify_with_key, which picks the check by the
 * key's kind. Plain Ed25519 keys verify those bytes directly; security keys verify a 69-byte
 * message rebuilt from them and the signature's last five bytes.
 */
#include "ssh/sig/verify.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ed25519/ed25519.hpp"
#include "ssh/sig/digest.hpp"

namespace vorn::ssh {

namespace {

// Writes forward through a buffer sized beforehand.
struct Writer {
  // The next byte to write. Nothing checks bounds, so the buffer must already hold the full size.
  std::uint8_t* at;
  void u32(std::size_t value) {
    // Big-endian, as SSH length prefixes are: 258 becomes 00 00 01 02. Bits above the low 32 are
    // dropped.
    for (int shift = 24; shift >= 0; shift -= 8) *at++ = static_cast<std::uint8_t>(value >> shift);
  }
  void raw(std::span<const std::uint8_t> bytes) {
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    at += bytes.size();
  }
};

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// libcrypto fails a digest only when it cannot allocate, which stops the process
// like any other allocation failure. Returns the digest length written to `out`.
std::size_t digest_into(HashAlgorithm hash, std::span<const std::uint8_t> data, std::uint8_t* out) {
  // Zero can serve as the failure mark because no SHA-2 digest is empty.
  const std::size_t length = sha2_digest(hash, data, out);
  if (length == 0) {
    std::fputs("vorn_delta: SHA-2 from libcrypto failed\n", stderr);
    std::abort();
  }
  return length;
}

std::size_t sha256(std::span<const std::uint8_t> data, std::uint8_t* out) {
  return digest_into(HashAlgorithm::Sha256, data, out);
}

bool verify_ed25519_bytes(std::span<const std::uint8_t> signature_bytes, const std::array<std::uint8_t, 32>& key_bytes,
                          std::span<const std::uint8_t> message, const ed25519::PinnedKey* pinned) {
  const auto signature = ed25519::decode_ed25519_signature(signature_bytes);
  if (!signature) return false;
  // The key is decoded inside, beside R: a key that does not decode answers false.
  return ed25519::verify_ed25519_encoded(key_bytes, message, *signature, pinned);
}

}  // namespace

MessageDigest message_digest(HashAlgorithm hash, std::span<const std::uint8_t> message) {
  MessageDigest digest;
  digest.length = digest_into(hash, message, digest.bytes.data());
  return digest;
}

// Must match encode_signed_data_into field by field: 6 bytes of magic, then four fields with a
// 4-byte length each. Namespace "file", nothing reserved and SHA-512 give 6+8+4+10+68 = 96.
std::size_t signed_data_size(std::string_view signature_namespace, std::span<const std::uint8_t> reserved,
                             HashAlgorithm hash, std::span<const std::uint8_t> digest) {
  return 6 + 4 + signature_namespace.size() + 4 + reserved.size() + 4 + hash_algorithm_name(hash).size() + 4 +
         digest.size();
}

void encode_signed_data_into(std::span<std::uint8_t> out, std::string_view signature_namespace,
                             std::span<const std::uint8_t> reserved, HashAlgorithm hash,
                             std::span<const std::uint8_t> digest) {
  Writer w{out.data()};
  // The magic goes in without a length prefix, unlike the four fields after it.
  w.raw(as_bytes("SSHSIG"));
  w.u32(signature_namespace.size());
  w.raw(as_bytes(signature_namespace));
  w.u32(reserved.size());
  w.raw(reserved);
  w.u32(hash_algorithm_name(hash).size());
  w.raw(as_bytes(hash_algorithm_name(hash)));
  w.u32(digest.size());
  w.raw(digest);
}

Bytes encode_signed_data(std::string_view signature_namespace, std::span<const std::uint8_t> reserved,
                         HashAlgorithm hash, std::span<const std::uint8_t> digest) {
  Bytes out(signed_data_size(signature_namespace, reserved, hash, digest));
  encode_signed_data_into(out, signature_namespace, reserved, hash, digest);
  return out;
}

std::array<std::uint8_t, 69> security_key_message(std::string_view application,
                                                  std::span<const std::uint8_t, 5> flags_and_counter,
                                                  std::span<const std::uint8_t> signed_data) {
  std::array<std::uint8_t, 69> out{};
  (void)sha256(as_bytes(application), out.data());
  std::memcpy(out.data() + 32, flags_and_counter.data(), 5);
  (void)sha256(signed_data, out.data() + 37);
  return out;
}

bool verify_with_key(const PublicKeyData& key, std::span<const std::uint8_t> signed_data, const Signature& signature,
                     const ed25519::PinnedKey* pinned) {
  using K = Algorithm::Kind;
  if (const auto* ed = std::get_if<Ed25519PublicKey>(&key)) {
    // A plain key also lets the security-key name through, but its signature bytes are then used
    // whole, with no trailer removed.
    if (signature.algorithm.kind != K::Ed25519 && signature.algorithm.kind != K::SkEd25519) return false;
    return verify_ed25519_bytes(signature.data, ed->key, signed_data, pinned);
  }
  if (const auto* sk = std::get_if<SkEd25519PublicKey>(&key)) {
    // The security key signed a digest of the signed data, with its flags and counter;
    // the flags are not interpreted.
    if (signature.data.size() < 5) return false;
    // The size check above makes both splits valid: of 69 bytes, the last 5 are flags and counter
    // and the first 64 the signature.
    const std::span<const std::uint8_t> data(signature.data);
    const auto message =
        security_key_message(sk->application, data.last<5>(), signed_data);
    return verify_ed25519_bytes(data.first(data.size() - 5), sk->key, message, pinned);
  }
  // RSA, DSA and custom keys end here.
  return false;
}

Result<void> verify_ssh_signature(const PublicKey& key, std::string_view expected_namespace,
                                  std::span<const std::uint8_t> message, const SshSignature& signature,
                                  const ed25519::PinnedKey* pinned) {
  if (!(signature.publickey == key.key_data)) return fail(SshError::Kind::WrongPublicKey);
  // An exact comparison: case and trailing spaces count.
  if (signature.signature_namespace != expected_namespace) return fail(SshError::Kind::BadNamespace);
  const MessageDigest digest = message_digest(signature.hash_algorithm, message);
  // The usual signed data (a short namespace, nothing reserved) fits on the stack.
  std::array<std::uint8_t, 256> local;
  Bytes large;
  // With SHA-512 and nothing reserved the fixed part is 92 bytes, so a namespace of up to 164
  // bytes fits in local and 165 needs large.
  const std::size_t size =
      signed_data_size(signature.signature_namespace, signature.reserved, signature.hash_algorithm, digest.view());
  if (size > local.size()) large.resize(size);
  // Cut to exactly size, since unused bytes of local would otherwise be verified as part of the
  // signed data.
  const std::span<std::uint8_t> signed_data = size > local.size() ? std::span(large) : std::span(local).first(size);
  encode_signed_data_into(signed_data, signature.signature_namespace, signature.reserved, signature.hash_algorithm,
                          digest.view());
  // An unsupported key kind, an unaccepted algorithm name, a malformed signature and a mismatch
  // all come back as the same CryptoFailure.
  if (!verify_with_key(signature.publickey, signed_data, signature.signature, pinned)) {
    return fail(SshError::Kind::CryptoFailure);
  }
  return {};
}

}  // namespace vorn::ssh
