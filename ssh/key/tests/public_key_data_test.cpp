/*
 * Builds key blobs byte by byte with Wire, decodes them and checks the resulting alternative, the
 * reported algorithm or the error text. Lengths that disagree with the data are written by hand,
 * because the string helper always writes a matching prefix. The last test compares keys
 * constructed directly, without decoding.
 */
#include "ssh/key/public_key_data.hpp"

#include <gtest/gtest.h>

#include "ssh/encoding/tests/wire_builder.hpp"

namespace vorn::ssh {
namespace {

using testing::Wire;
using namespace std::literals;

// Exactly the 32 bytes that a key string must at least declare.
const std::string kKey32(32, '\x11');

Result<PublicKeyData> decode(const Wire& w, std::size_t* left = nullptr) {
  ByteSpanReader reader(w.bytes());
  auto r = decode_public_key_data(reader);
  // Stored before returning, on success and failure alike, so a test can see how far decoding got.
  if (left) *left = reader.remaining_length();
  return r;
}

// Reduces a result to one string, so success and the different errors can be compared in the same
// way.
std::string outcome(const Result<PublicKeyData>& r) { return r ? "ok" : message(r.error()); }

TEST(PublicKeyData, DecodesEveryLayout) {
  {
    Wire w;
    w.string("ssh-dss").string("\x01").string("\x02").string("\x03").string("\x04");
    auto key = decode(w).value();
    const auto& dsa = std::get<DsaKey>(key);
    EXPECT_EQ(dsa.y.bytes, Bytes{4});
    EXPECT_EQ(algorithm_name(key_algorithm(key)), "ssh-dss");
  }
  {
    Wire w;
    w.string("ssh-ed25519").string(kKey32);
    auto key = decode(w).value();
    EXPECT_EQ(std::get<Ed25519PublicKey>(key).key[0], 0x11);
    EXPECT_EQ(algorithm_name(key_algorithm(key)), "ssh-ed25519");
  }
  // Three identifiers share one layout, and the key reports "ssh-rsa" for each because the hash
  // variant is not kept.
  for (std::string_view name : {"ssh-rsa", "rsa-sha2-256", "rsa-sha2-512"}) {
    Wire w;
    // The sv suffix keeps embedded zero bytes: as a plain literal, "\x01\x00\x01" would end after
    // its first byte. The leading 00 before C0 is required, because an mpint with its top bit set
    // would be negative.
    w.string(name).string("\x01\x00\x01"sv).string("\x00\xC0"sv);
    auto key = decode(w).value();
    EXPECT_EQ(std::get<RsaKey>(key).e.bytes, (Bytes{1, 0, 1}));
    EXPECT_EQ(algorithm_name(key_algorithm(key)), "ssh-rsa");
  }
  {
    Wire w;
    w.string("sk-ssh-ed25519@openssh.com").string(kKey32).string("ssh:");
    auto key = decode(w).value();
    EXPECT_EQ(std::get<SkEd25519PublicKey>(key).application, "ssh:");
    EXPECT_EQ(algorithm_name(key_algorithm(key)), "sk-ssh-ed25519@openssh.com");
  }
  {
    Wire w;
    w.string("x@y").string("kb");
    auto key = decode(w).value();
    EXPECT_EQ(std::get<CustomKey>(key).key_bytes, (Bytes{'k', 'b'}));
    EXPECT_EQ(algorithm_name(key_algorithm(key)), "x@y");
  }
}

TEST(PublicKeyData, Ed25519KeyStringLength) {
  std::size_t left = 0;
  Wire w31;
  // One byte short of a key, with a truthful prefix, so the failure comes from the minimum length
  // and not from missing data.
  w31.string("ssh-ed25519").string(std::string(31, 'k'));
  EXPECT_EQ(outcome(decode(w31)), "length invalid");

  Wire w40;
  w40.string("ssh-ed25519").string(std::string(40, 'k'));
  EXPECT_EQ(outcome(decode(w40, &left)), "ok");
  EXPECT_EQ(left, 8u);  // declared bytes after the key are left to the caller

  Wire cut;  // declares 40, holds 32: nothing reads the declared rest
  // u32 followed by raw lets the declared length differ from the bytes present, which string()
  // can't do.
  cut.string("ssh-ed25519").u32(40).raw(kKey32);
  EXPECT_EQ(outcome(decode(cut, &left)), "ok");
  EXPECT_EQ(left, 0u);

  Wire huge;
  // Declares 1,048,576 bytes but supplies 32. Unlike the 40-byte case above, this length is
  // refused outright, although the key itself is present.
  huge.string("ssh-ed25519").u32(0x00100000).raw(kKey32);
  EXPECT_EQ(outcome(decode(huge)), "internal overflow error");
}

TEST(PublicKeyData, Failures) {
  // Lets each blob be built inside its table entry, next to the error it must produce.
  const auto blob = [](auto build) { Wire w; build(w); return w; };
  // In the first "ssh-rsa" case, 00 before 01 is a needless leading zero, which the mpint format
  // forbids; the second simply lacks n. The 49 letters contain no "@", so the label check would
  // have called them an invalid label: getting a length error shows that the name is refused while
  // being read. The last two declare huge lengths, once for the identifier and once for a custom
  // key's bytes.
  const std::pair<Wire, std::string_view> cases[] = {
      {blob([](Wire& w) { w.string("ecdsa-sha2-nistp256").string("nistp256").string(std::string(65, 4)); }),
       "unknown algorithm"},
      {blob([](Wire& w) { w.string("sk-ecdsa-sha2-nistp256@openssh.com"); }), "unknown algorithm"},
      {blob([](Wire& w) { w.string("ssh-rsa").string("\x00\x01"sv).string("\x01"); }), "format encoding error"},
      {blob([](Wire& w) { w.string("ssh-rsa").string("\x01\x00\x01"sv); }), "length invalid"},
      {blob([](Wire& w) { w.string("sk-ssh-ed25519@openssh.com").string(kKey32).string("\xFF"); }),
       "character encoding invalid"},
      {blob([](Wire& w) { w.string("ssh-ed25519\xFF"); }), "character encoding invalid"},
      {blob([](Wire& w) { w.string(std::string(49, 'a')); }), "length invalid"},
      {blob([](Wire& w) { w.string("nonsense"); }), "invalid label: 'nonsense'"},
      {blob([](Wire& w) { w.u32(0xFFFFFFFF); }), "internal overflow error"},
      {blob([](Wire& w) { w.string("x@y").u32(0x7FFFFFFF); }), "internal overflow error"},
  };
  for (const auto& [w, expected] : cases) EXPECT_EQ(outcome(decode(w)), expected);
}

TEST(PublicKeyData, Equality) {
  const auto mp = [](std::initializer_list<std::uint8_t> b) { return Mpint{Bytes(b)}; };
  // {1} sets the first key byte and leaves the other 31 zero.
  PublicKeyData ed1 = Ed25519PublicKey{{1}}, ed1b = Ed25519PublicKey{{1}}, ed2 = Ed25519PublicKey{{2}};
  EXPECT_EQ(ed1, ed1b);
  EXPECT_NE(ed1, ed2);
  PublicKeyData sk_a = SkEd25519PublicKey{{1}, "ssh:"}, sk_b = SkEd25519PublicKey{{1}, "ssh:x"};
  EXPECT_NE(sk_a, sk_b);
  // Both hold the same key bytes, so only the alternative differs.
  EXPECT_NE(sk_a, ed1);
  PublicKeyData rsa1 = RsaKey{mp({3}), mp({9})}, rsa2 = RsaKey{mp({1, 0, 1}), mp({9})};
  EXPECT_NE(rsa1, rsa2);
  EXPECT_EQ(rsa1, (PublicKeyData{RsaKey{mp({3}), mp({9})}}));
  // Shares the values 3 and 9 with rsa1 on purpose: the kinds must still keep them apart.
  PublicKeyData dsa = DsaKey{mp({3}), mp({9}), {}, {}};
  EXPECT_NE(dsa, rsa1);
  // The key bytes are identical, so the inequality rests on the custom name.
  PublicKeyData c1 = CustomKey{Algorithm::custom("a@b"), {1}}, c2 = CustomKey{Algorithm::custom("a@c"), {1}};
  EXPECT_NE(c1, c2);
  EXPECT_EQ(c1, (PublicKeyData{CustomKey{Algorithm::custom("a@b"), {1}}}));
}

}  // namespace
}  // namespace vorn::ssh
