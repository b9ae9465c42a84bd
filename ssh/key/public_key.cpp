#include "ssh/key/public_key.hpp"

#include <array>
#include <cstdint>

namespace vorn::ssh {

namespace {

// UTF-8 forms of the characters with the Unicode White_Space property.
constexpr std::array<std::string_view, 25> kWhiteSpace{
    "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

std::string_view trim_end(std::string_view text) {
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    // The usual last byte is plain ASCII: only the six one-byte entries can match it,
    // and trying all 25 suffixes cost more than the rest of a failed parse.
    if (!text.empty() && static_cast<unsigned char>(text.back()) < 0x80) {
      const char c = text.back();
      if (c == ' ' || (c >= '\t' && c <= '\r')) {
        text.remove_suffix(1);
        trimmed = true;
      }
      continue;
    }
    for (auto space : kWhiteSpace) {
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        trimmed = true;
        break;
      }
    }
  }
  return text;
}

constexpr bool is_token_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.' || c == '/' || c == '=' || c == '@';
}

// What a byte does to a token, looked up once per byte: the chain of range
// tests above cost about ten instructions a byte over a key line.
enum class TokenByte : std::uint8_t { Outside, Inside, Space };
constexpr std::array<TokenByte, 256> kTokenBytes = [] {
  std::array<TokenByte, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    t[static_cast<std::size_t>(c)] = ch == ' '              ? TokenByte::Space
                                     : is_token_byte(ch) ? TokenByte::Inside
                                                         : TokenByte::Outside;
  }
  return t;
}();

// The token starting at `from`, up to the next space or the end; nullopt on a byte outside the set.
std::optional<std::string_view> token_at(std::string_view text, std::size_t from) {
  std::size_t end = from;
  for (; end < text.size(); ++end) {
    const TokenByte kind = kTokenBytes[static_cast<unsigned char>(text[end])];
    if (kind == TokenByte::Space) break;
    if (kind == TokenByte::Outside) return std::nullopt;
  }
  return text.substr(from, end - from);
}

}  // namespace

std::expected<PublicKeyLine, EncodingError> split_public_key_line(std::string_view text) {
  const auto bad_character = std::unexpected(EncodingError{EncodingError::Kind::BadCharacterEncoding});
  auto algorithm = token_at(text, 0);
  if (!algorithm) return bad_character;
  PublicKeyLine line{*algorithm, {}, {}};
  if (algorithm->size() < text.size()) {
    auto base64 = token_at(text, algorithm->size() + 1);
    if (!base64) return bad_character;
    line.base64 = *base64;
    const std::size_t comment_start = algorithm->size() + 1 + base64->size() + 1;
    if (comment_start <= text.size()) line.comment = trim_end(text.substr(comment_start));
  }
  if (line.algorithm.empty() || line.base64.empty()) {
    return std::unexpected(EncodingError{EncodingError::Kind::BadLength});
  }
  return line;
}

Result<PublicKey> parse_openssh_public_key(std::string_view text) {
  auto line = split_public_key_line(trim_end(text));
  if (!line) return fail(std::move(line.error()));
  auto reader = Base64BodyReader::create(line->base64);
  if (!reader) return fail(std::move(reader.error()));
  auto key_data = decode_public_key_data(*reader);
  if (!key_data) return fail(std::move(key_data.error()));
  // The line's identifier is only compared with the key's own name, never parsed.
  if (line->algorithm != algorithm_name(key_algorithm(*key_data))) {
    return fail(SshError::Kind::UnknownAlgorithm);
  }
  return end_of_message(*reader, PublicKey{std::move(*key_data), line->comment});
}

}  // namespace vorn::ssh
