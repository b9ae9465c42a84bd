/*
 * Feeds decode_signature_field hand-built wire bytes and pins which inputs decode and which
 * message the others fail with. Most tests are tables: check passes the wire of a row through
 * outcome, which calls decode and turns the result into text to compare. The last two tests look
 * past the text, at the decoded algorithm and data and at how far the reader moved.
 */
#include "ssh/sig/field.hpp"

#include <gtest/gtest.h>

#include "ssh/encoding/tests/wire_builder.hpp"

namespace vorn::ssh {
namespace {

using testing::Wire;

// The decoded signature with its bytes copied out of the store they were decoded into.
struct Decoded {
  Algorithm algorithm;
  Bytes data;
};

// The store ends with this call, so the data is copied into owned Bytes before returning. An error
// is moved through unchanged.
Result<Decoded> decode(const Wire& field) {
  ByteSpanReader reader(field.bytes());
  FieldStore store;
  auto signature = decode_signature_field(reader, store);
  if (!signature) return fail(std::move(signature.error()));
  return Decoded{signature->algorithm, Bytes(signature->data.begin(), signature->data.end())};
}

// Success and failure both become one string, so a table row needs a single expected value for
// either.
std::string outcome(const Wire& field) {
  auto r = decode(field);
  return r ? std::string("ok") : message(r.error());
}

// Two length-prefixed strings with no outer prefix around them: "ssh-ed25519" with 64 bytes of
// data gives 4 + 11 + 4 + 64 = 83 bytes.
Wire field(std::string_view name, std::string_view data) {
  Wire w;
  w.string(name).string(data);
  return w;
}

// A security-key field: the signature bytes, then the flags byte and the counter.
Wire sk_field(std::string_view name, std::string_view data) {
  Wire w = field(name, data);
  // These five bytes (01 00 00 01 07) follow the data string and are not counted by its length
  // prefix.
  w.u8(0x01).u32(0x00000107);
  return w;
}

// The result is meant as the data argument of field, so the pair is nested inside another string.
// Two 32-byte values give 4 + 32 + 4 + 32 = 72 bytes.
std::string ecdsa_pair(std::string_view r, std::string_view s) {
  Wire w;
  w.string(r).string(s);
  return {w.bytes().begin(), w.bytes().end()};
}

// The default fill has its top bit clear, so as a signed big-endian integer the value is positive
// and needs no leading zero.
std::string bytes(std::size_t n, char fill = '\x11') { return std::string(n, fill); }
// n counts the first byte too, so it must be at least 1; n - 1 would wrap at zero.
std::string with_first(char first, std::size_t n) { return first + bytes(n - 1); }

struct Row {
  const char* what;
  Wire field;
  std::string expected;
};

void check(const std::vector<Row>& rows) {
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and `what` tells which
  // row it was.
  for (const Row& row : rows) EXPECT_EQ(outcome(row.field), row.expected) << row.what;
}

// The flags and counter must be separate parts. A 69-byte string holds as many bytes as 64 + 5 but
// is still refused, because the string itself has to be exactly 64 long.
TEST(SignatureField, FixedSizes) {
  check({
      {"ed25519 64", field("ssh-ed25519", bytes(64)), "ok"},
      {"ed25519 63", field("ssh-ed25519", bytes(63)), "length invalid"},
      {"ed25519 65", field("ssh-ed25519", bytes(65)), "length invalid"},
      {"ed25519 empty", field("ssh-ed25519", ""), "length invalid"},
      {"dsa 40", field("ssh-dss", bytes(40)), "ok"},
      {"dsa 41", field("ssh-dss", bytes(41)), "length invalid"},
      {"sk-ed25519 64+5", sk_field("sk-ssh-ed25519@openssh.com", bytes(64)), "ok"},
      {"sk-ed25519 63+5", sk_field("sk-ssh-ed25519@openssh.com", bytes(63)), "length invalid"},
      {"sk-ed25519 69 without flags and counter", field("sk-ssh-ed25519@openssh.com", bytes(69)),
       "length invalid"},
  });
}

// Under the two SHA-2 names the length is not checked here, so 384, 1 and 0 bytes all decode. The
// name ssh-rsa gives a length error whatever the data, even when it is empty.
TEST(SignatureField, RsaNeedsASha2Name) {
  check({
      {"sha256 384", field("rsa-sha2-256", bytes(384)), "ok"},
      {"sha512 1", field("rsa-sha2-512", bytes(1)), "ok"},
      {"sha256 empty", field("rsa-sha2-256", ""), "ok"},
      {"ssh-rsa", field("ssh-rsa", bytes(384)), "length invalid"},
      {"ssh-rsa empty", field("ssh-rsa", ""), "length invalid"},
  });
}

// Only emptiness is refused: a single zero byte is enough, since the content is not examined.
TEST(SignatureField, CustomNeedsOneByte) {
  check({
      {"empty", field("x@example.org", ""), "length invalid"},
      {"one byte", field("x@example.org", std::string(1, '\0')), "ok"},
      {"certificate name", field("ssh-ed25519-cert-v01@openssh.com", bytes(64)), "ok"},
  });
}

// r and s are signed big-endian integers. A leading zero is allowed only where the next byte has
// its top bit set, and it does not count towards the curve's limit of 32, 48 or 66 bytes. Zero (an
// empty string) and negative values are cryptographic errors, while too many bytes is a length
// error.
TEST(SignatureField, EcdsaPair) {
  const std::string p256 = "ecdsa-sha2-nistp256";
  // For P-256, 00 80 and 31 more bytes is a 32-byte value and passes; 01 and 32 more is a true
  // 33-byte value and fails. substr(0, 36) keeps r with its prefix (4 + 32) and drops s. The
  // prefix 00 00 00 21 claims 33 bytes where 32 follow.
  check({
      {"32 and 32", field(p256, ecdsa_pair(bytes(32), bytes(32))), "ok"},
      {"33 with leading zero", field(p256, ecdsa_pair('\0' + with_first('\x80', 32), bytes(32))), "ok"},
      {"33 starting 01", field(p256, ecdsa_pair(with_first('\x01', 33), bytes(32))), "length invalid"},
      {"33 starting 7f", field(p256, ecdsa_pair(bytes(32), with_first('\x7F', 33))), "length invalid"},
      {"r negative", field(p256, ecdsa_pair(with_first('\x80', 32), bytes(32))), "cryptographic error"},
      {"s negative", field(p256, ecdsa_pair(bytes(32), with_first('\xFF', 1))), "cryptographic error"},
      {"r empty", field(p256, ecdsa_pair("", bytes(32))), "cryptographic error"},
      {"s empty", field(p256, ecdsa_pair(bytes(32), "")), "cryptographic error"},
      {"r non-minimal", field(p256, ecdsa_pair(std::string("\0\x01", 2), bytes(32))), "format encoding error"},
      {"byte after s", field(p256, ecdsa_pair(bytes(32), bytes(32)) + '\0'), "length invalid"},
      {"s missing", field(p256, ecdsa_pair(bytes(32), bytes(32)).substr(0, 36)), "length invalid"},
      {"r runs past data", field(p256, std::string("\0\0\0\x21", 4) + bytes(32)), "length invalid"},
      {"p384 48", field("ecdsa-sha2-nistp384", ecdsa_pair(bytes(48), bytes(48))), "ok"},
      {"p384 49", field("ecdsa-sha2-nistp384", ecdsa_pair(bytes(49), bytes(48))), "length invalid"},
      {"p521 66", field("ecdsa-sha2-nistp521", ecdsa_pair(bytes(66), bytes(66))), "ok"},
      {"p521 67 with leading zero",
       field("ecdsa-sha2-nistp521", ecdsa_pair(bytes(66), '\0' + with_first('\x90', 66))), "ok"},
      {"p521 67", field("ecdsa-sha2-nistp521", ecdsa_pair(bytes(66), bytes(67))), "length invalid"},
  });
}

// The pair keeps the rules of plain ECDSA. The byte after s sits inside the data string, so it
// cannot pass for the flags byte that follows that string.
TEST(SignatureField, SecurityKeyEcdsa) {
  const std::string name = "sk-ecdsa-sha2-nistp256@openssh.com";
  check({
      {"pair, flags, counter", sk_field(name, ecdsa_pair(bytes(32), bytes(32))), "ok"},
      {"byte after s", sk_field(name, ecdsa_pair(bytes(32), bytes(32)) + '\0'), "length invalid"},
      {"33 starting 01", sk_field(name, ecdsa_pair(with_first('\x01', 33), bytes(32))), "length invalid"},
      {"counter missing", field(name, ecdsa_pair(bytes(32), bytes(32))), "length invalid"},
  });
}

TEST(SignatureField, NameAndPrefixFailures) {
  Wire overflowing_name;
  // No bytes follow this prefix, yet the expected error is the overflow one, so the limit has to
  // be tested before the reader looks for the content.
  overflowing_name.u32(MAX_LENGTH + 1);
  Wire overflowing_data;
  overflowing_data.string("ssh-ed25519").u32(0xFFFFFFFF);
  // The name limit is 48 bytes: 46 + 2 passes and 47 + 2 does not. Names are case-sensitive, and
  // an unknown one without an at sign is quoted in the message.
  check({
      {"48-byte custom name", field(std::string(46, 'n') + "@x", "\x01"), "ok"},
      {"49-byte name", field(std::string(47, 'n') + "@x", "\x01"), "length invalid"},
      {"capitals", field("SSH-ED25519", bytes(64)), "invalid label: 'SSH-ED25519'"},
      {"no at sign", field("ssh-foo", bytes(64)), "invalid label: 'ssh-foo'"},
      {"not UTF-8", field("ssh-\xFF", bytes(64)), "character encoding invalid"},
      {"name prefix above limit", overflowing_name, "internal overflow error"},
      {"data prefix above limit", overflowing_data, "internal overflow error"},
      {"data cut short", Wire().string("ssh-ed25519").u32(64).raw(bytes(10)), "length invalid"},
  });
}

TEST(SignatureField, SecurityKeyPartsAreAppendedInReadOrder) {
  Wire w;
  // The counter's four bytes all differ, so a change of byte order would show. The expected data
  // is 64 + 1 + 4 = 69 bytes with no length prefixes in between.
  w.string("sk-ssh-ed25519@openssh.com").string(bytes(64, '\x33')).u8(0x05).u32(0x0A0B0C0D);
  auto signature = decode(w).value();
  EXPECT_EQ(signature.algorithm.kind, Algorithm::Kind::SkEd25519);
  EXPECT_EQ(signature.data, Wire().raw(bytes(64, '\x33')).u8(0x05).u32(0x0A0B0C0D).bytes());
}

TEST(SignatureField, NothingReadAfterTheParts) {
  Wire w = field("rsa-sha2-512", "abc");
  // Bytes past the field are left to the caller: decoding succeeds and exactly these three remain
  // in the reader.
  w.raw("xyz");
  ByteSpanReader reader(w.bytes());
  FieldStore store;
  auto signature = decode_signature_field(reader, store).value();
  EXPECT_EQ(signature.algorithm, Algorithm::rsa(HashAlgorithm::Sha512));
  EXPECT_EQ(Bytes(signature.data.begin(), signature.data.end()), (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(reader.remaining_length(), 3u);
}

}  // namespace
}  // namespace vorn::ssh
