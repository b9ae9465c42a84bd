#pragma once
// The armored SSHSIG signature: an RFC 7468 envelope labelled "SSH SIGNATURE"
// around Base64 lines of 70 characters, and the blob they carry.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "ssh/encoding/base64.hpp"
#include "ssh/encoding/reader.hpp"
#include "ssh/key/algorithm.hpp"
#include "ssh/key/public_key_data.hpp"
#include "ssh/sig/field.hpp"

namespace vorn::ssh {

inline constexpr std::string_view SSH_SIGNATURE_LABEL = "SSH SIGNATURE";
inline constexpr std::size_t PEM_LINE_WIDTH = 70;

// The Base64 body of an envelope, read in place and decoded group by group as
// bytes are asked for. Failures are Base64 errors reported as PEM failures.
class PemBodyReader final : public SshReader {
 public:
  // Splits the text into lines and checks every line break, then decodes the
  // final group; no other group is decoded until a read reaches it.
  [[nodiscard]] static Result<PemBodyReader> create(std::span<const std::uint8_t> text,
                                                    std::size_t line_width);
  [[nodiscard]] Result<void> read(std::span<std::uint8_t> destination) override;
  [[nodiscard]] std::size_t remaining_length() const override { return groups_.remaining(); }

 private:
  PemBodyReader(std::span<const std::uint8_t> text, std::size_t line_width,
                base64::FinalGroup final_group, std::size_t groups)
      : text_(text), width_(line_width), line_left_(line_width), groups_(final_group, groups) {}

  friend class base64::GroupReader;

  char next_character();
  // The next `count` inner groups, in order, into `out`.
  [[nodiscard]] bool decode_groups(std::uint8_t* out, std::size_t count);
  struct Mark {
    std::size_t cursor, line_left;
  };
  [[nodiscard]] Mark mark() const { return {cursor_, line_left_}; }
  void rewind(Mark mark) {
    cursor_ = mark.cursor;
    line_left_ = mark.line_left;
  }

  // Lines are not indexed: reads only go forward, so the cursor steps over each
  // line break when it reaches one. The breaks were all checked at construction,
  // so stepping only has to tell CR LF from a single byte.
  std::span<const std::uint8_t> text_;
  std::size_t width_;
  std::size_t cursor_ = 0;     // input offset of the next character to decode
  std::size_t line_left_;      // characters left on the cursor's line
  base64::GroupReader groups_;
};

// The parts of an RFC 7468 envelope, both views into the input.
struct PemEnvelope {
  std::string_view label;
  std::span<const std::uint8_t> encapsulated_text;  // final line break removed
};

// Finds the BEGIN line after any preamble, checks its label and the matching END
// line, and returns the text between them. The label is not compared with any
// expected one here.
[[nodiscard]] std::expected<PemEnvelope, PemError> decode_pem_envelope(std::span<const std::uint8_t> input);

// The fields of an SSHSIG blob. The namespace, the reserved bytes and the
// signature bytes are views into `store`, where they were decoded; a move
// takes them along.
struct SshSignature {
  std::uint32_t version = 0;  // 0 or 1
  PublicKeyData publickey;
  std::string_view signature_namespace;  // the wire field "namespace" (a keyword here)
  std::span<const std::uint8_t> reserved;  // kept unchanged: it is part of the signed data
  HashAlgorithm hash_algorithm = HashAlgorithm::Sha512;
  Signature signature{};
  FieldStore store;

  SshSignature() = default;
  SshSignature(SshSignature&& other) noexcept;
  SshSignature(const SshSignature&) = delete;
  SshSignature& operator=(const SshSignature&) = delete;
  SshSignature& operator=(SshSignature&&) = delete;
  ~SshSignature() = default;
};

// Any bytes become either a signature whose fields have the form SSHSIG requires,
// or the error a user would be shown. Nothing cryptographic is checked.
[[nodiscard]] Result<SshSignature> decode_armored_signature(std::span<const std::uint8_t> input);

}  // namespace vorn::ssh
