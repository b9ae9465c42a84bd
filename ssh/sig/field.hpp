#pragma once
// The signature field of an SSHSIG blob: an algorithm name, the signature bytes
// and, for the security-key algorithms, the flags byte and counter.

#include "ssh/encoding/reader.hpp"
#include "ssh/key/algorithm.hpp"

namespace vorn::ssh {

struct Signature {
  Algorithm algorithm;
  // The signature bytes, a view into the store they were decoded into; for
  // SkEcdsaNistp256 and SkEd25519 followed by the flags byte and the 4-byte
  // big-endian counter, in the order they were read.
  std::span<const std::uint8_t> data;
};

// Reads the field's parts from `window`, the bytes into `store`, and checks the
// size and shape that the algorithm requires. Nothing after the parts is read:
// bytes the field declares beyond them stay with the caller.
[[nodiscard]] Result<Signature> decode_signature_field(SshReader& window, FieldStore& store);

}  // namespace vorn::ssh
