#pragma once
// One OpenSSH public-key line: identifier, Base64 blob, optional comment.

#include <string>
#include <string_view>

#include "ssh/key/public_key_data.hpp"

namespace vorn::ssh {

struct PublicKey {
  PublicKeyData key_data;
  // A view into the text the key was parsed from, which must outlive it.
  std::string_view comment;
};

struct PublicKeyLine {
  std::string_view algorithm;
  std::string_view base64;
  std::string_view comment;
};

// Splits an end-trimmed line at single spaces; the tokens may hold only letters,
// digits and "+-./=@", and neither may be empty.
[[nodiscard]] std::expected<PublicKeyLine, EncodingError> split_public_key_line(std::string_view text);

// The comment of the result is a view into `text`.
[[nodiscard]] Result<PublicKey> parse_openssh_public_key(std::string_view text);

}  // namespace vorn::ssh
