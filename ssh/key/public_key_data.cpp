/*
 * Decodes a key blob in two stages: the identifier is read and parsed, then its kind selects which
 * fields are read next. Both stages advance the same reader, so the reads must follow wire order,
 * and a failure returns at once without rewinding. Whatever follows the last field is left for the
 * caller to judge. The reverse lookup derives an algorithm from the decoded alternative alone.
 */
#include "ssh/key/public_key_data.hpp"

#include <cstring>

namespace vorn::ssh {

namespace {

// A key string of at least 32 declared bytes, of which the first 32 are the key.
// Declared bytes past the key are not skipped: the next read starts with them.
Result<std::array<std::uint8_t, 32>> read_key_string(SshReader& reader) {
  return read_windowed(reader, [](SshReader& window) -> Result<std::array<std::uint8_t, 32>> {
    // This tests the declared length before any key byte is read: 31 is refused, while 40 passes
    // and leaves 8 declared bytes.
    if (window.remaining_length() < 32) return fail(EncodingError::Kind::BadLength);
    std::array<std::uint8_t, 32> key{};
    if (auto r = window.read(key); !r) return fail(std::move(r.error()));
    return key;
  });
}

}  // namespace

Result<PublicKeyData> decode_public_key_data(SshReader& reader) {
  std::array<std::uint8_t, NAME_BUFFER_CAPACITY> name_buffer{};
  auto name = read_string_into(reader, name_buffer);
  if (!name) return fail(std::move(name.error()));
  auto algorithm = parse_algorithm(*name);
  if (!algorithm) return fail(std::move(algorithm.error()));
  // A custom Algorithm holds its name in its own string, so it does not depend on the stack buffer
  // above.
  return decode_public_key_fields(reader, std::move(*algorithm));
}

Result<PublicKeyData> decode_public_key_fields(SshReader& reader, Algorithm algorithm) {
  using K = Algorithm::Kind;
  switch (algorithm.kind) {
    case K::Dsa: {
      DsaKey key;
      // The list order is the wire order; changing it would put values into the wrong members
      // without an error.
      for (Mpint* field : {&key.p, &key.q, &key.g, &key.y}) {
        auto value = read_mpint(reader);
        if (!value) return fail(std::move(value.error()));
        *field = std::move(*value);
      }
      return key;
    }
    case K::Ecdsa:
    case K::SkEcdsaNistp256:
      // Refused before any field is read, so the reader still stands just after the identifier.
      return fail(SshError::Kind::UnknownAlgorithm);
    case K::Ed25519: {
      auto key = read_key_string(reader);
      if (!key) return fail(std::move(key.error()));
      return Ed25519PublicKey{*key};
    }
    case K::Rsa: {
      // On the wire e comes before n, which is also the member order of RsaKey.
      auto e = read_mpint(reader);
      if (!e) return fail(std::move(e.error()));
      auto n = read_mpint(reader);
      if (!n) return fail(std::move(n.error()));
      return RsaKey{std::move(*e), std::move(*n)};
    }
    case K::SkEd25519: {
      auto key = read_key_string(reader);
      if (!key) return fail(std::move(key.error()));
      auto application = read_text(reader);
      if (!application) return fail(std::move(application.error()));
      return SkEd25519PublicKey{*key, std::move(*application)};
    }
    case K::Custom: {
      // The layout of a custom key is unknown here, so a single byte string is kept undecoded next
      // to its algorithm.
      auto key_bytes = read_byte_string(reader);
      if (!key_bytes) return fail(std::move(key_bytes.error()));
      return CustomKey{std::move(algorithm), std::move(*key_bytes)};
    }
  }
  // Reached only when kind holds a value outside its enumerators, since each case above returns.
  return fail(SshError::Kind::UnknownAlgorithm);
}

Algorithm key_algorithm(const PublicKeyData& key) {
  struct Visitor {
    Algorithm operator()(const DsaKey&) const { return {Algorithm::Kind::Dsa}; }
    Algorithm operator()(const Ed25519PublicKey&) const { return {Algorithm::Kind::Ed25519}; }
    // RsaKey stores no hash, so one decoded under "rsa-sha2-512" can't be told from one under
    // "ssh-rsa".
    Algorithm operator()(const RsaKey&) const { return Algorithm::rsa(std::nullopt); }
    Algorithm operator()(const SkEd25519PublicKey&) const { return {Algorithm::Kind::SkEd25519}; }
    Algorithm operator()(const CustomKey& k) const { return k.algorithm; }
  };
  return std::visit(Visitor{}, key);
}

}  // namespace vorn::ssh
