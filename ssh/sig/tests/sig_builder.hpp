#pragma once
// Test helper: SSHSIG blobs with any field values, armored at any line width
// with any line breaks, so each case states only what it changes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/encoding/error.hpp"
#include "ssh/encoding/tests/wire_builder.hpp"
#include "ssh/sig/armor.hpp"

namespace vorn::ssh::testing {

using Blob = std::vector<std::uint8_t>;

inline Blob wire(std::initializer_list<const Wire*> parts) {
  Blob out;
  for (const Wire* p : parts) out.insert(out.end(), p->bytes().begin(), p->bytes().end());
  return out;
}

inline Wire ed25519_key_blob(std::uint8_t fill = 0x42) {
  Wire w;
  w.string("ssh-ed25519").string(std::string(32, static_cast<char>(fill)));
  return w;
}

inline Wire ed25519_signature_field(std::size_t length = 64) {
  Wire w;
  w.string("ssh-ed25519").string(std::string(length, '\x5A'));
  return w;
}

// Each member is the field's complete wire form, length prefix included, so a
// case can declare any length for any content. The defaults form a valid blob.
struct Sshsig {
  Wire magic = Wire().raw("SSHSIG");
  Wire version = Wire().u32(1);
  Wire publickey = Wire().string(ed25519_key_blob());
  Wire namespace_ = Wire().string("file");
  Wire reserved = Wire().string("");
  Wire hash = Wire().string("sha512");
  Wire signature = Wire().string(ed25519_signature_field());
  Wire trailing;

  Blob bytes() const {
    return wire({&magic, &version, &publickey, &namespace_, &reserved, &hash, &signature, &trailing});
  }
};

struct ArmorOptions {
  std::string label = "SSH SIGNATURE";
  std::size_t width = 70;
  std::vector<std::string> breaks = {"\n"};  // between body lines, used in turn
  std::string preamble;
  std::string after_begin = "\n";
  std::string before_end = "\n";
  std::string after_end = "\n";
};

inline std::string armor_text(std::string_view base64, const ArmorOptions& o = {}) {
  std::string out = o.preamble + "-----BEGIN " + o.label + "-----" + o.after_begin;
  std::size_t line = 0;
  for (std::size_t at = 0; at < base64.size(); at += o.width, ++line) {
    if (at != 0) out += o.breaks[(line - 1) % o.breaks.size()];
    out += base64.substr(at, o.width);
  }
  return out + o.before_end + "-----END " + o.label + "-----" + o.after_end;
}

inline std::string armor(const Blob& blob, const ArmorOptions& o = {}) {
  return armor_text(base64_encode(blob), o);
}

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// "ok" or the message a user would be shown.
inline std::string outcome(std::string_view armored) {
  auto r = decode_armored_signature(as_bytes(armored));
  return r ? std::string("ok") : message(r.error());
}

inline constexpr std::string_view PREAMBLE_MESSAGE = "PEM preamble contains invalid data (NUL byte)";
inline constexpr std::string_view TYPE_LABEL_MESSAGE = "PEM type label invalid";
inline constexpr std::string_view END_BOUNDARY_MESSAGE = "PEM error in post-encapsulation boundary";
inline constexpr std::string_view BASE64_ENCODING_MESSAGE = "PEM Base64 error: invalid Base64 encoding";
inline constexpr std::string_view BASE64_LENGTH_MESSAGE = "PEM Base64 error: invalid Base64 length";
inline constexpr std::string_view UNEXPECTED_LABEL_MESSAGE =
    "unexpected PEM type label: expecting \"SSH SIGNATURE\"";

}  // namespace vorn::ssh::testing
