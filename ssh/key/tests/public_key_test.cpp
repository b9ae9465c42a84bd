#include "ssh/key/public_key.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "ssh/encoding/tests/wire_builder.hpp"

namespace vorn::ssh {
namespace {

using testing::Wire;
using namespace std::literals;

std::string fixture(std::string_view name) {
  std::ifstream in(std::string(VORN_TEST_DATA_DIR) + "/" + std::string(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string outcome(std::string_view line) {
  auto r = parse_openssh_public_key(line);
  return r ? "ok" : message(r.error());
}

std::string ed25519_blob_base64(std::string_view extra = "") {
  Wire w;
  w.string("ssh-ed25519").string(std::string(32, '\x42')).raw(extra);
  return w.base64();
}

TEST(PublicKeyLine, SshKeygenLines) {
  const std::string ed = fixture("ed25519.pub");
  auto key = parse_openssh_public_key(ed).value();
  EXPECT_EQ(key.comment, "test key with a comment of several words");
  EXPECT_TRUE(std::holds_alternative<Ed25519PublicKey>(key.key_data));

  const std::string rsa_text = fixture("rsa.pub");  // the comment is a view into it
  auto rsa = parse_openssh_public_key(rsa_text).value();
  EXPECT_EQ(rsa.comment, "rsa@test");
  EXPECT_EQ(std::get<RsaKey>(rsa.key_data).e.bytes, (Bytes{1, 0, 1}));

  EXPECT_EQ(outcome(fixture("ecdsa.pub")), "unknown algorithm");

  // A certificate reads as a custom key holding its nonce, followed by the rest of the certificate.
  const std::string cert = fixture("ed25519-cert.pub");
  const auto b64_start = cert.find(' ') + 1;
  const std::string b64 = cert.substr(b64_start, cert.find(' ', b64_start) - b64_start);
  const std::size_t decoded = b64.size() / 4 * 3 - (b64.ends_with("==") ? 2 : b64.ends_with("=") ? 1 : 0);
  const std::size_t rest = decoded - (4 + "ssh-ed25519-cert-v01@openssh.com"sv.size()) - (4 + 32);
  EXPECT_EQ(outcome(cert), "unexpected trailing data at end of message (" + std::to_string(rest) + " bytes)");
}

// UTF-8 form of one code point below U+10000.
std::string utf8(char32_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c < 0x800) return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
          static_cast<char>(0x80 | (c & 0x3F))};
}

TEST(PublicKeyLine, TrailingWhiteSpaceIsTrimmed) {
  const std::string line = "ssh-ed25519 " + ed25519_blob_base64() + " a comment";
  for (std::string_view tail : {""sv, "\n"sv, "\r\n"sv, "   "sv, "\t\v\f"sv, "\xE2\x80\xA9 \n"sv}) {
    const std::string text = line + std::string(tail);  // the comment is a view into it
    auto key = parse_openssh_public_key(text);
    ASSERT_TRUE(key) << tail;
    EXPECT_EQ(key->comment, "a comment");
  }
  // Every code point with the White_Space property, each alone as the tail.
  std::vector<char32_t> spaces = {0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0x20};
  for (char32_t c = 0x09; c <= 0x0D; ++c) spaces.push_back(c);
  for (char32_t c = 0x2000; c <= 0x200A; ++c) spaces.push_back(c);
  ASSERT_EQ(spaces.size(), 25u);
  for (char32_t c : spaces) {
    const std::string text = line + utf8(c);  // the comment is a view into it
    auto key = parse_openssh_public_key(text);
    ASSERT_TRUE(key) << std::hex << static_cast<std::uint32_t>(c);
    EXPECT_EQ(key->comment, "a comment") << std::hex << static_cast<std::uint32_t>(c);
  }
  // Look-alikes without the property stay in the comment.
  for (char32_t c : {U'\u180E', U'\u200B', U'\u2060', U'\uFEFF'}) {
    const std::string text = line + utf8(c);  // the comment is a view into it
    auto key = parse_openssh_public_key(text);
    ASSERT_TRUE(key) << std::hex << static_cast<std::uint32_t>(c);
    EXPECT_EQ(key->comment, "a comment" + utf8(c)) << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(PublicKeyLine, Comments) {
  const std::string b64 = ed25519_blob_base64();
  EXPECT_EQ(parse_openssh_public_key("ssh-ed25519 " + b64).value().comment, "");
  EXPECT_EQ(parse_openssh_public_key("ssh-ed25519 " + b64 + "  two").value().comment, " two");
  EXPECT_EQ(parse_openssh_public_key("ssh-ed25519 " + b64 + " \"any\tthing\" \xC3\xA9").value().comment,
            "\"any\tthing\" \xC3\xA9");
}

TEST(PublicKeyLine, Failures) {
  const std::string b64 = ed25519_blob_base64();
  Wire rsa512;
  rsa512.string("rsa-sha2-512").string("\x01\x00\x01"sv).string("\x00\xC1"sv);
  Wire custom_one, custom_empty, declares40, short_key;
  custom_one.string("x@y").string("k");
  custom_empty.string("x@y").u32(0);
  declares40.string("ssh-ed25519").string(std::string(40, 'k'));
  short_key.string("ssh-ed25519").u32(32).raw(std::string(20, 'k'));

  const std::pair<std::string, std::string_view> cases[] = {
      {"", "length invalid"},
      {" \t\n", "length invalid"},
      {"ssh-ed25519", "length invalid"},
      {" ssh-ed25519 " + b64, "length invalid"},
      {"ssh-ed25519  " + b64, "length invalid"},
      {"\tssh-ed25519 " + b64, "character encoding invalid"},
      {"ssh-ed25519\t" + b64, "character encoding invalid"},
      {"ssh-ed25519 " + b64 + "\t", "ok"},  // trailing tab is trimmed
      {"ssh-ed25519 " + b64 + "\xE2\x80\xA9\xC2\xA0", "ok"},  // so are two multi-byte spaces, U+2029 U+00A0
      {"ssh_ed25519 " + b64, "character encoding invalid"},
      {"ssh-ed25519 " + b64.substr(0, 8) + "_" + b64.substr(9), "character encoding invalid"},
      {"ssh-ed25519 " + b64.substr(0, b64.size() - 1) + "-", "Base64 encoding error: invalid Base64 encoding"},
      {"ssh-ed25519 " + b64.substr(1), "Base64 encoding error: invalid Base64 encoding"},
      {"ssh-ed25519 " + b64.substr(0, 8) + "." + b64.substr(9), "Base64 encoding error: invalid Base64 encoding"},
      {"ssh-ed25519 " + short_key.base64(), "Base64 encoding error: invalid Base64 length"},
      {"ssh-ed25519 " + ed25519_blob_base64("X"), "unexpected trailing data at end of message (1 bytes)"},
      {"ssh-ed25519 " + declares40.base64(), "unexpected trailing data at end of message (8 bytes)"},
      // Authorized-keys options become the algorithm token; the identifier is then the "Base64".
      {"no-pty ssh-ed25519 " + b64, "Base64 encoding error: invalid Base64 encoding"},
      {"command=\"ls\" ssh-ed25519 " + b64, "character encoding invalid"},
      {"no-pty,no-agent ssh-ed25519 " + b64, "character encoding invalid"},
      {"ssh-rsa " + rsa512.base64() + " c", "ok"},
      {"rsa-sha2-512 " + rsa512.base64(), "unknown algorithm"},
      {"rsa-sha2-256 " + rsa512.base64(), "unknown algorithm"},
      {"ssh-ed25519 " + rsa512.base64(), "unknown algorithm"},
      {"ssh-rsa " + b64, "unknown algorithm"},
      {"SSH-ED25519 " + b64, "unknown algorithm"},
      {"x@y " + custom_one.base64(), "ok"},
      {"x@y " + custom_empty.base64(), "Base64 encoding error: invalid Base64 length"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(outcome(line), expected) << line;
}

TEST(PublicKeyLine, HugeLengthPrefixesReserveNothing) {
  for (std::uint32_t prefix : {0x00100000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    Wire w;
    w.string("x@y").u32(prefix).raw("kkkk");
    EXPECT_EQ(outcome("x@y " + w.base64()), "internal overflow error");
    Wire name;
    name.u32(prefix).raw("ssh-ed25519");
    EXPECT_EQ(outcome("ssh-ed25519 " + name.base64()), "internal overflow error");
  }
}

}  // namespace
}  // namespace vorn::ssh
