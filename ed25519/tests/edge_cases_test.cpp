// Boundary behaviour of decoding and verification: lengths, the range of s,
// permissive key encodings, the neutral element and R compared as bytes.
// The verdicts are checked on each backend.
#include <gtest/gtest.h>

#include "ed25519/group/point.hpp"
#include "support.hpp"

namespace vorn::ed25519::test {
namespace {

Bytes32 bytes32(std::uint8_t first, std::uint8_t middle, std::uint8_t last) {
  Bytes32 b{};
  b.fill(middle);
  b[0] = first;
  b[31] = last;
  return b;
}

const Bytes32 NEUTRAL = bytes32(0x01, 0x00, 0x00);           // y = 1, x = 0
const Bytes32 NEUTRAL_SIGNED = bytes32(0x01, 0x00, 0x80);    // the same with bit 255 set
const Bytes32 NEUTRAL_PLUS_P = bytes32(0xee, 0xff, 0x7f);    // y = 1 + p
const Bytes32 ORDER4 = bytes32(0x00, 0x00, 0x00);            // y = 0, x = sqrt(-1) non-negative
const Bytes32 ORDER4_PLUS_P = bytes32(0xed, 0xff, 0x7f);     // y = 0 + p

Bytes signature(const Bytes32& r, const Bytes32& s) {
  Bytes sig(r.begin(), r.end());
  sig.insert(sig.end(), s.begin(), s.end());
  return sig;
}

const std::vector<Bytes> MESSAGES = {{}, {0x61}, Bytes(1000, 0x5a)};

TEST(EdgeCases, SignatureLength) {
  for (const std::size_t length : {0, 32, 63, 65, 96}) EXPECT_FALSE(decode_ed25519_signature(Bytes(length, 1))) << length;
  for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xff}}) {
    Bytes raw(64, fill);
    raw[0] = 0x11;
    raw[32] = 0x22;
    const auto sig = decode_ed25519_signature(raw);
    ASSERT_TRUE(sig);
    EXPECT_TRUE(std::equal(sig->R.begin(), sig->R.end(), raw.begin()));
    EXPECT_TRUE(std::equal(sig->s.begin(), sig->s.end(), raw.begin() + 32));
  }
}

TEST(EdgeCases, KeysThatDoNotDecode) {
  EXPECT_FALSE(decode_ed25519_key(bytes32(0x02, 0x00, 0x00)));  // y = 2: (y^2 - 1)/(d y^2 + 1) is no square
  EXPECT_FALSE(decode_ed25519_key(bytes32(0x02, 0x00, 0x80)));
}

// y + p names the same point as y, and the key keeps the bytes as received.
TEST(EdgeCases, KeyWrittenAsYPlusPDecodes) {
  for (const auto& [canonical, written] : {std::pair{NEUTRAL, NEUTRAL_PLUS_P}, std::pair{ORDER4, ORDER4_PLUS_P}}) {
    const auto a = decode_ed25519_key(canonical), b = decode_ed25519_key(written);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(ge_compress(ge_to_projective(a->point)), ge_compress(ge_to_projective(b->point)));
    EXPECT_EQ(b->encoded, written);
  }
}

class EdgeVerdicts : public EachBackend {};
VORN_ED25519_EACH_BACKEND(EdgeVerdicts);

// With A the neutral element, [s]B - [k]A = [s]B for every message, so R and s
// alone decide; any encoding of A must behave alike.
TEST_P(EdgeVerdicts, NeutralKeyAndRangeOfS) {
  const ScalarBytes zero{};
  ScalarBytes order_minus_one = ORDER_BYTES, order_plus_one = ORDER_BYTES;
  order_minus_one[0] -= 1;
  order_plus_one[0] += 1;
  ScalarBytes high_bit{};  // 2^255 + 1
  high_bit[0] = 1;
  high_bit[31] = 0x80;
  ScalarBytes full{};
  full.fill(0xff);
  struct Case {
    const char* name;
    Bytes32 r;
    ScalarBytes s;
    bool verifies;
  };
  const Case cases[] = {
      {"R = neutral, s = 0", NEUTRAL, zero, true},
      {"R = neutral written as y + p", NEUTRAL_PLUS_P, zero, false},
      {"R = neutral with bit 255 set", NEUTRAL_SIGNED, zero, false},
      {"s = L - 1, R = -B", scalar_mul_base(order_minus_one), order_minus_one, true},
      // Each R below is [s mod L]B, so only the range test can refuse them.
      {"s = L", NEUTRAL, ORDER_BYTES, false},
      {"s = L + 1", scalar_mul_base(sc_reduce256(order_plus_one)), order_plus_one, false},
      {"s = 2^255 + 1", scalar_mul_base(sc_reduce256(high_bit)), high_bit, false},
      {"s = 2^256 - 1", scalar_mul_base(sc_reduce256(full)), full, false},
  };
  for (const Bytes32& key : {NEUTRAL, NEUTRAL_SIGNED, NEUTRAL_PLUS_P}) {
    ASSERT_TRUE(decode_ed25519_key(key)) << to_hex(key);
    for (const Case& c : cases)
      for (const Bytes& m : MESSAGES)
        EXPECT_EQ(verify(key, m, signature(c.r, c.s)), c.verifies)
            << c.name << ", key " << to_hex(key) << ", message of " << m.size() << " bytes";
  }
}

// The key bytes enter the challenge as received, so y and y + p verify differently.
TEST_P(EdgeVerdicts, KeyWrittenAsYPlusP) {
  // A has order 4: with s = 0 the signature verifies when R = -[k mod 4]A, and
  // k hashes the key bytes, so the two encodings accept different (R, message) pairs.
  std::vector<Bytes32> multiples = {NEUTRAL, ORDER4};
  for (int i = 2; i < 4; ++i) multiples.push_back(point_add(multiples.back(), ORDER4));
  int accepted_canonical = 0, accepted_written = 0, differing = 0;
  for (std::uint8_t m = 0; m < 16; ++m) {
    const Bytes message = {m};
    for (const Bytes32& r : multiples) {
      const bool by_canonical = verify(ORDER4, message, signature(r, {}));
      const bool by_written = verify(ORDER4_PLUS_P, message, signature(r, {}));
      accepted_canonical += by_canonical;
      accepted_written += by_written;
      differing += by_canonical != by_written;
      EXPECT_EQ(by_canonical, openssl_verify(ORDER4, message, signature(r, {})));
      EXPECT_EQ(by_written, openssl_verify(ORDER4_PLUS_P, message, signature(r, {})));
    }
  }
  EXPECT_GT(accepted_canonical, 0);
  EXPECT_GT(accepted_written, 0);
  EXPECT_GT(differing, 0);
}

TEST_P(EdgeVerdicts, EmptyMessage) {
  const Bytes32 seed = bytes32(7, 7, 7);
  const auto signed_empty = openssl_sign(seed, {});
  EXPECT_TRUE(verify(signed_empty.public_key, {}, signed_empty.signature));
  EXPECT_FALSE(verify(signed_empty.public_key, Bytes{0}, signed_empty.signature));
  const auto signed_byte = openssl_sign(seed, Bytes{0});
  EXPECT_FALSE(verify(signed_byte.public_key, {}, signed_byte.signature));
}

}  // namespace
}  // namespace vorn::ed25519::test
