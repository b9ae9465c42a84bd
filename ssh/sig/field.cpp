#include "ssh/sig/field.hpp"

#include <array>

namespace vorn::ssh {

namespace {

// One ECDSA component: positive, non-empty, and no wider than a curve element
// once a single sign-padding zero is set aside.
Result<void> read_ecdsa_component(SshReader& reader, std::size_t element) {
  auto value = read_mpint(reader);
  if (!value) return fail(std::move(value.error()));
  const Bytes& b = value->bytes;
  if (b.empty() || (b[0] & 0x80) != 0) return fail(SshError::Kind::CryptoFailure);
  const std::size_t width = b[0] == 0 ? b.size() - 1 : b.size();
  if (width > element) return fail(EncodingError::Kind::BadLength);
  return {};
}

// `data` holds mpint r, mpint s and, for the security-key form, the 5 appended bytes.
Result<void> check_ecdsa_pair(std::span<const std::uint8_t> data, EcdsaCurve curve, bool security_key) {
  ByteSpanReader reader(data);
  for (int component = 0; component < 2; ++component) {
    if (auto r = read_ecdsa_component(reader, element_size(curve)); !r) return r;
  }
  if (security_key) {
    if (auto r = skip_bytes(reader, 5); !r) return r;
  }
  if (reader.remaining_length() != 0) return fail(EncodingError::Kind::BadLength);
  return {};
}

Result<void> require_length(std::span<const std::uint8_t> data, std::size_t length) {
  if (data.size() != length) return fail(EncodingError::Kind::BadLength);
  return {};
}

Result<void> check_data(const Signature& signature) {
  using K = Algorithm::Kind;
  const std::span<const std::uint8_t> data = signature.data;
  switch (signature.algorithm.kind) {
    case K::Dsa: return require_length(data, 40);
    case K::Ecdsa: return check_ecdsa_pair(data, signature.algorithm.curve, false);
    case K::Ed25519: return require_length(data, 64);
    case K::Rsa:
      // "ssh-rsa" signs with SHA-1, which is never accepted.
      if (!signature.algorithm.hash) return fail(EncodingError::Kind::BadLength);
      return {};
    case K::SkEcdsaNistp256: return check_ecdsa_pair(data, EcdsaCurve::Nistp256, true);
    case K::SkEd25519: return require_length(data, 64 + 5);
    case K::Custom:
      if (data.empty()) return fail(EncodingError::Kind::BadLength);
      return {};
  }
  return fail(EncodingError::Kind::BadLength);
}

}  // namespace

Result<Signature> decode_signature_field(SshReader& window, FieldStore& store) {
  std::array<std::uint8_t, NAME_BUFFER_CAPACITY> name_buffer{};
  auto name = read_string_into(window, name_buffer);
  if (!name) return fail(std::move(name.error()));
  auto algorithm = parse_algorithm(*name);
  if (!algorithm) return fail(std::move(algorithm.error()));

  // The security-key forms append the flags byte and the counter, read in that
  // order, right behind the signature bytes.
  const auto kind = algorithm->kind;
  const std::size_t appended =
      kind == Algorithm::Kind::SkEcdsaNistp256 || kind == Algorithm::Kind::SkEd25519 ? 5 : 0;
  auto data = read_byte_string(window, store, appended);
  if (!data) return fail(std::move(data.error()));
  if (appended != 0) {
    const auto flags_and_counter = data->last(appended);
    if (auto r = window.read(flags_and_counter.first(1)); !r) return fail(std::move(r.error()));
    if (auto r = window.read(flags_and_counter.subspan(1)); !r) return fail(std::move(r.error()));
  }
  Signature signature{std::move(*algorithm), *data};

  if (auto r = check_data(signature); !r) return fail(std::move(r.error()));
  return signature;
}

}  // namespace vorn::ssh
